/*
 * Encodes a JUCE image as a baseline JPEG through libjpeg, compressing into a memory buffer that
 * libjpeg allocates. After the library defaults are set, the quality is applied and every
 * component's sampling factors are forced to 1, so colour is kept at full resolution. Rows are
 * converted to packed RGB one scanline at a time, and the finished buffer is copied into a
 * MemoryBlock and freed.
 */
#include "JpegWriter.h"

#include <cstdio>
#include <jpeglib.h>

namespace artwork
{
juce::MemoryBlock encodeJpeg(const juce::Image& image, int quality)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // With the standard error manager, a libjpeg error ends the process through its default exit
    // handler instead of returning or throwing.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);

    info.image_width = static_cast<JDIMENSION>(image.getWidth());
    info.image_height = static_cast<JDIMENSION>(image.getHeight());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Huffman tables are built for this image, which makes the file smaller at the cost of an
    // extra pass.
    info.optimize_coding = TRUE;
    info.dct_method = JDCT_ISLOW;

    // Must follow jpeg_set_defaults, which would otherwise restore the default chroma subsampling
    // factors.
    for (int c = 0; c < info.num_components; ++c)
    {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }

    jpeg_start_compress(&info, TRUE);
    const juce::Image::BitmapData data(image, juce::Image::BitmapData::readOnly);
    // One packed RGB row is reused for every scanline; the alpha channel is dropped.
    std::vector<JSAMPLE> row(static_cast<size_t>(image.getWidth()) * 3);

    while (info.next_scanline < info.image_height)
    {
        const auto y = static_cast<int>(info.next_scanline);

        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = data.getPixelColour(x, y);
            row[static_cast<size_t>(x) * 3 + 0] = c.getRed();
            row[static_cast<size_t>(x) * 3 + 1] = c.getGreen();
            row[static_cast<size_t>(x) * 3 + 2] = c.getBlue();
        }

        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }

    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);

    juce::MemoryBlock block(buffer, size);
    // The buffer from jpeg_mem_dest belongs to the caller once compression finishes, so it is
    // copied first and then released with free.
    std::free(buffer);
    return block;
}
} // namespace artwork
