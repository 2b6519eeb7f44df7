#pragma once

// What the tests of the whole editor share: a processor made and prepared as a
// host makes it, its editor asked for and shown on the desktop, and both closed
// in the order a host closes them; plus a listener that counts what a host
// hears from one parameter.

#include "GuiTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "processor/QorvaneAudioProcessor.h"

#include <atomic>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace EditorTest
{
    using Editor = QorvaneAudioProcessorEditor;

    // Closes an editor as a host does: the processor hears of it first.
    struct HostClose
    {
        void operator() (Editor* e) const
        {
            e->getAudioProcessor()->editorBeingDeleted (e);
            delete e;
        }
    };

    using EditorPtr = std::unique_ptr<Editor, HostClose>;

    // A processor as a host makes it: created, its buses set, prepared at
    // 48 kHz in blocks of 256.
    inline std::unique_ptr<QorvaneAudioProcessor> makePreparedProcessor (juce::AudioChannelSet input = juce::AudioChannelSet::stereo(),
                                                                         juce::AudioChannelSet output = juce::AudioChannelSet::stereo())
    {
        std::unique_ptr<QorvaneAudioProcessor> p (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));

        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (input);
        layout.outputBuses.add (output);
        EXPECT_TRUE (p->setBusesLayout (layout));

        p->setRateAndBufferSizeDetails (48000.0, 256);
        p->prepareToPlay (48000.0, 256);
        return p;
    }

    // The processor's editor, asked for as a host asks and shown on the
    // desktop; null (and a failure) if the processor made another kind.
    inline EditorPtr showEditor (QorvaneAudioProcessor& p)
    {
        EditorPtr e (dynamic_cast<Editor*> (p.createEditorIfNeeded()));
        EXPECT_NE (e, nullptr);

        if (e != nullptr)
            GuiTest::showOnDesktop (*e);

        return e;
    }

    // The editor goes first, then the processor is released and deleted.
    inline void closeAsHost (EditorPtr& editor, std::unique_ptr<QorvaneAudioProcessor>& processor)
    {
        editor.reset();

        if (processor != nullptr)
            processor->releaseResources();

        processor.reset();
    }

    // Counts what a host hears from one parameter; the counts are atomic
    // because automation may arrive from another thread.
    struct HostLog : juce::AudioProcessorParameter::Listener
    {
        explicit HostLog (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
        ~HostLog() override { parameter.removeListener (this); }

        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

        juce::AudioProcessorParameter& parameter;
        std::atomic<int> changes { 0 }, begins { 0 }, ends { 0 };
    };

    // The first slider that shows, searched depth first.
    inline juce::Slider* firstShowingSlider (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* slider = dynamic_cast<juce::Slider*> (child); slider != nullptr && slider->isShowing())
                return slider;

            if (auto* found = firstShowingSlider (*child))
                return found;
        }

        return nullptr;
    }

    // A letter key as the keyboard sends it: the upper-case key code with the
    // typed character.
    inline juce::KeyPress letter (char c)
    {
        return { (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c), {}, (juce::juce_wchar) c };
    }
}
