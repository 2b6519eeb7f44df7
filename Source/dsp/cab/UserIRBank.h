#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace AmpCore
{
    // The user's impulse responses as one immutable list, replaced whole. The
    // list is shared by reference counting: readers take a snapshot with an
    // atomic load and keep it alive for as long as they use it; a replacement
    // stores a new list and frees the old one when its last reader lets go.
    // The generation counter grows by one after every replacement, so that the
    // cabinet slots notice a new list at their next service.
    //
    // Threads: replaceAll on the message thread (or a host thread restoring a
    // state); the getters on any thread but the audio thread (the atomic
    // shared-pointer operations may take the library's internal lock). The
    // audio thread never touches the bank.
    class UserIRBank
    {
    public:
        // One user impulse response; never changed once it is in a list.
        struct IR
        {
            juce::AudioBuffer<float> samples; // one channel; stereo files are mixed down by the loaders
            double sampleRate = 0.0;          // of the file
            juce::String name;                // display name
            juce::String path;                // full file path
        };

        using List = std::vector<IR>;

        UserIRBank();

        UserIRBank (const UserIRBank&) = delete;
        UserIRBank& operator= (const UserIRBank&) = delete;

        // Publishes irs as the new list (moved), then bumps the generation.
        void replaceAll (List&& irs);

        // A snapshot of the current list; never null.
        std::shared_ptr<const List> getList() const;

        juce::StringArray getPaths() const;
        juce::StringArray getNames() const;

        int getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }

    private:
        std::shared_ptr<const List> list;  // only through std::atomic_load / std::atomic_store
        std::atomic<int> generation { 0 };
    };
}
