// Editors opened and closed the way hosts do it, under LeakSanitizer: twenty
// in a row on one processor, then two processors with an editor each open at
// the same time. Whatever an editor leaves unreachable on the heap fails the
// test here, and the process's exit check catches anything freed too late.

#include "GuiTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "presets/Controller.h"
#include "processor/QorvaneAudioProcessor.h"

#include <sanitizer/lsan_interface.h>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    std::unique_ptr<QorvaneAudioProcessor> makePreparedProcessor()
    {
        std::unique_ptr<QorvaneAudioProcessor> p (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        p->setRateAndBufferSizeDetails (48000.0, 256);
        p->prepareToPlay (48000.0, 256);
        return p;
    }

    QorvaneAudioProcessorEditor* openEditor (QorvaneAudioProcessor& p)
    {
        auto* editor = dynamic_cast<QorvaneAudioProcessorEditor*> (p.createEditorIfNeeded());
        EXPECT_NE (editor, nullptr);
        GuiTest::showOnDesktop (*editor);
        return editor;
    }

    void closeEditor (QorvaneAudioProcessorEditor* editor)
    {
        editor->getAudioProcessor()->editorBeingDeleted (editor);
        delete editor;
    }

    // Feeds a few blocks so that the meters and the tick have work to do.
    void play (QorvaneAudioProcessor& p)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int i = 0; i < 4; ++i)
        {
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                buffer.setSample (0, s, 0.3f * std::sin ((float) s * 0.05f)), buffer.setSample (1, s, buffer.getSample (0, s));

            p.processBlock (buffer, midi);
        }
    }
}

TEST (EditorLeaks, EditorsOpenedAndClosedLeaveNothingBehind)
{
    {
        auto processor = makePreparedProcessor();

        for (int i = 0; i < 20; ++i)
        {
            auto* editor = openEditor (*processor);
            play (*processor);
            GuiTest::click (*editor, { 448.0f, 56.0f });
            GuiTest::pressKey (*editor, juce::KeyPress ('C', {}, 'c'));
            GuiTest::pump (40);
            closeEditor (editor);
            GuiTest::pump (10);
        }

        auto second = makePreparedProcessor();
        auto* first = openEditor (*processor);
        auto* other = openEditor (*second);
        play (*processor);
        play (*second);
        GuiTest::pump (100);
        closeEditor (other);
        closeEditor (first);
        GuiTest::pump (50);

        second->releaseResources();
        processor->releaseResources();
    }

    GuiTest::pump (50);
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found unreachable memory (report above)";
}

// Windows closed while the preset bar's prompt, a confirm or the list is open:
// the dialog and the list go with the window or right after it, and nothing of
// them stays on the heap.
TEST (EditorLeaks, EditorsClosedWithPresetDialogsOrTheListOpenLeaveNothingBehind)
{
    {
        auto processor = makePreparedProcessor();
        const auto defaultPreset = QorvaneAudioProcessor::getPresetRootFolder().getChildFile ("Factory/Default.vyr");
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return defaultPreset.existsAsFile(); }));

        const juce::Point<float> saveButton { 288.0f, 108.0f }, nameDisplay { 480.0f, 108.0f };

        for (int i = 0; i < 6; ++i)
        {
            auto* editor = openEditor (*processor);
            GuiTest::pump (60);

            switch (i % 3)
            {
                case 0:     // the name prompt, half typed
                    GuiTest::click (*editor, saveButton);
                    GuiTest::pump (30);
                    GuiTest::pressKey (*editor, juce::KeyPress ('x', {}, 'x'));
                    break;

                case 1:     // the refusal to delete a factory preset
                    editor->getPresetController()->promptDeletePreset();
                    break;

                default:    // the list
                    GuiTest::click (*editor, nameDisplay);
                    GuiTest::pump (200);
                    break;
            }

            closeEditor (editor);
            GuiTest::pump (60);
        }

        processor->releaseResources();
    }

    GuiTest::pump (50);
    EXPECT_EQ (__lsan_do_recoverable_leak_check(), 0) << "LeakSanitizer found unreachable memory (report above)";
}
