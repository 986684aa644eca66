#pragma once

#include <juce_core/juce_core.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#endif

// Makes a folder read-only for this thread while in scope: no file can be created, replaced or
// deleted in it. Test machines often run as root, whom permission bits do not stop, so there the
// thread also gives up the capabilities that override them, and takes them back afterwards.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const juce::File& folderToLock) : folder(folderToLock)
    {
        folder.setReadOnly(true, false);
#if defined(__linux__)
        header.version = _LINUX_CAPABILITY_VERSION_3;
        header.pid = 0;
        if (geteuid() == 0 && syscall(SYS_capget, &header, saved) == 0)
        {
            __user_cap_data_struct reduced[2] = {saved[0], saved[1]};
            for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
                reduced[capability / 32].effective &= ~(1u << (capability % 32));
            droppedCapabilities = syscall(SYS_capset, &header, reduced) == 0;
        }
#endif
    }

    ~ReadOnlyFolder()
    {
#if defined(__linux__)
        if (droppedCapabilities)
            syscall(SYS_capset, &header, saved);
#endif
        folder.setReadOnly(false, false);
    }

    // Whether writing into the folder really fails here (a probe file cannot be created).
    bool holds() const
    {
        const auto probe = folder.getChildFile(".probe");
        if (probe.create().wasOk())
        {
            probe.deleteFile();
            return false;
        }
        return true;
    }

private:
    juce::File folder;
#if defined(__linux__)
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[2]{};
    bool droppedCapabilities = false;
#endif

    JUCE_DECLARE_NON_COPYABLE(ReadOnlyFolder)
};
