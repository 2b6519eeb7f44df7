#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace juce::qorvane_standalone
{

// Where takes go: the folder stored under "recordingsFolderPath". Message
// thread; every function accepts null settings.
struct RecordingsFolder
{
    // The stored folder, or an empty File without settings or value, or when
    // the stored path is not well-formed UTF-8.
    static juce::File get (juce::PropertySet* settings);

    // True when the stored folder exists as a directory.
    static bool isChosen (juce::PropertySet* settings);

    // Documents/QORVANE/Recordings, where the chooser starts when none is
    // stored; an empty File when the documents folder is not known
    // (UserFolders), and the chooser then proposes no folder of its own.
    static juce::File getDefault();

    // Opens the native folder chooser, kept in chooserSlot (replacing any open
    // one). The first-run prompt (firstRun) marks "recordingsFolderPrompted"
    // as it opens: it counts as shown even when the program ends while it is
    // open. On completion, unless owner (when one is given) is gone: marks "recordingsFolderPrompted",
    // stores a chosen folder (created when missing) and calls back with true.
    // Cancelling, a folder that cannot be made or one whose path is not
    // well-formed UTF-8 calls back with false, except on the first-run prompt
    // (firstRun), which then calls nothing.
    static void choose (std::unique_ptr<juce::FileChooser>& chooserSlot,
                        juce::PropertySet* settings,
                        juce::Component* owner,
                        std::function<void (bool)> callback,
                        bool firstRun);

    // The completion step of choose, for a chooser result (empty File when
    // nothing was chosen).
    static void completeChoice (juce::PropertySet* settings,
                                const juce::File& result,
                                const std::function<void (bool)>& callback,
                                bool firstRun);
};

} // namespace juce::qorvane_standalone
