#include "AtomicFileWrite.h"

namespace
{
    juce::File uniqueTempFileBeside (const juce::File& target)
    {
        const auto folder = target.getParentDirectory();

        for (;;)
        {
            auto temp = folder.getChildFile (".qorvane-save-"
                                             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                             + ".tmp");
            if (! temp.exists())
                return temp;
        }
    }
}

bool replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    if (target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    const auto temp = uniqueTempFileBeside (target);
    bool written = false;

    {
        juce::FileOutputStream out (temp, 32768);

        if (out.openedOk())
        {
            written = out.write (data, size);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    if (! written || ! temp.replaceFileIn (target))
    {
        temp.deleteFile();
        return false;
    }

    return true;
}
