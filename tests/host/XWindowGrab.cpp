#include "host/XWindowGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

// libX11 is opened at run time, as the framework itself does; its headers come after the
// framework's, whose names some of its macros would otherwise replace.
juce::Image grabXWindow(void* nativeWindowHandle, juce::Rectangle<int> area)
{
    auto* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);

    if (x11 == nullptr)
        return {};

    const auto openDisplay = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    const auto getImage = reinterpret_cast<decltype(&XGetImage)>(dlsym(x11, "XGetImage"));

    if (openDisplay == nullptr || closeDisplay == nullptr || getImage == nullptr)
        return {};

    auto* display = openDisplay(nullptr);

    if (display == nullptr)
        return {};

    const auto window = static_cast<Window>(reinterpret_cast<juce::pointer_sized_uint>(nativeWindowHandle));
    auto* xImage = getImage(display, window, area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                            static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
    juce::Image image;

    if (xImage != nullptr && xImage->bits_per_pixel == 32)
    {
        image = juce::Image(juce::Image::RGB, xImage->width, xImage->height, false);
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < xImage->height; ++y)
        {
            const auto* row =
                reinterpret_cast<const juce::uint32*>(xImage->data + y * xImage->bytes_per_line);

            for (int x = 0; x < xImage->width; ++x)
                pixels.setPixelColour(x, y, juce::Colour(row[x] | 0xff000000u));
        }
    }

    if (xImage != nullptr)
        XDestroyImage(xImage);

    closeDisplay(display);
    return image;
}
