// A host restoring its state on a thread of its own while the editor shows the
// cabinet page. The restore replaces the parameters (which asks the editor to
// show everything again), then the user bank, then each slot's selection; the
// cabinet selector's refresh reads the slot's user index and then the bank.
// When the two reads straddle the restore, the refresh sees the old index
// against the new bank.

#include "EditorTestSupport.h"
#include "TestImpulseResponse.h"

#include "dsp/cab/UserIRLoader.h"
#include "views/CabSelector.h"
#include "views/CabView.h"

#include <thread>

namespace
{
    constexpr int cabsTab = 2;

    std::vector<AmpCore::UserIRBank::IR> loadBank (const juce::Array<juce::File>& files)
    {
        juce::StringArray paths;

        for (const auto& f : files)
            paths.add (f.getFullPathName());

        return loadUserIRFiles (paths).irs;
    }
}

// A processor playing three user responses, slot 1 on the third, with its
// editor on the cabinet page; and the state a host restores: one response,
// slot 1 playing it.
class CabSelectorRestoreRace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const auto roomA = writeImpulseResponse (folder, "Room A.wav", 0.9f);
        const auto roomB = writeImpulseResponse (folder, "Room B.wav", 0.7f);
        const auto roomC = writeImpulseResponse (folder, "Room C.wav", 0.5f);

        auto saved = EditorTest::makePreparedProcessor();
        saved->setUserIRBank (loadBank ({ roomA }));
        saved->selectUserIR (1, 1);
        saved->getStateInformation (restored);
        saved->releaseResources();
        saved.reset();

        processor = EditorTest::makePreparedProcessor();
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        GuiTest::pump (40);   // past the processor's first tick

        GuiTest::click (*editor, { 536.0f, 56.0f });
        GuiTest::pump (20);
        ASSERT_EQ (editor->getCurrentTab(), cabsTab);
        view = dynamic_cast<CabView*> (editor->getPage (cabsTab));
        ASSERT_NE (view, nullptr);

        processor->setUserIRBank (loadBank ({ roomA, roomB, roomC }));
        processor->selectUserIR (1, 3);
        view->refreshSelectors();
        ASSERT_TRUE (cab1().isUserMode());
        ASSERT_EQ (cab1().getSelectedIndex(), 3);
    }

    void TearDown() override
    {
        EditorTest::closeAsHost (editor, processor);
        folder.deleteRecursively();
    }

    CabSelector& cab1()  { return *view->getSelector (1); }

    void restoreAsHost()
    {
        processor->setStateInformation (restored.getData(), (int) restored.getSize());
    }

    // A restore of two responses, slot 1 on the second, held at its end
    // under its lock while the other selector loads a bank of one and the
    // editor ticks; with holdUnlocked, held again once the lock is let go.
    void loadSmallerBankAsARestoreEnds (bool holdUnlocked)
    {
        juce::MemoryBlock twoResponses;
        {
            auto saved = EditorTest::makePreparedProcessor();
            saved->setUserIRBank (loadBank ({ writeImpulseResponse (folder, "Room A.wav", 0.9f),
                                              writeImpulseResponse (folder, "Room B.wav", 0.7f) }));
            saved->selectUserIR (1, 2);
            saved->getStateInformation (twoResponses);
            saved->releaseResources();
        }

        juce::WaitableEvent atEnd, goOn, unlocked, count;
        processor->setRestoreEndForTesting ([&] { atEnd.signal(); goOn.wait (30000); });

        if (holdUnlocked)
            processor->setRestoreUnlockedForTesting ([&] { unlocked.signal(); count.wait (30000); });

        std::thread host ([&] { processor->setStateInformation (twoResponses.getData(), (int) twoResponses.getSize()); });
        const bool reached = atEnd.wait (30000);

        if (reached)
        {
            processor->setUserIRBank (loadBank ({ writeImpulseResponse (folder, "Room D.wav", 0.4f) }));
            processor->selectUserIR (2, 1);
            editor->runTimerTickForTesting();
        }

        goOn.signal();
        bool heldUnlocked = false;

        if (holdUnlocked && reached)
        {
            heldUnlocked = unlocked.wait (30000);

            if (heldUnlocked)
            {
                editor->runTimerTickForTesting();
                GuiTest::pump (10);
                EXPECT_EQ (processor->getUserIRIndex (1), 2) << "the restore is not counted yet: the tick has nothing new to show";

                // The restore holds here with its lock let go: a clear from
                // this thread takes the lock, as the tick after the count will.
                // Held here still, a count taken before the unlock would be
                // seen by a tick that then cannot clear the slot. This clears
                // slot 1 itself: that the tick after the count clears it is
                // the case without this hold; here the tick must refresh.
                EXPECT_TRUE (processor->clearUserIRPastBank (1)) << "the restore still holds its lock where it is counted";
            }
        }

        count.signal();
        host.join();
        processor->setRestoreEndForTesting ({});
        processor->setRestoreUnlockedForTesting ({});
        ASSERT_TRUE (reached);
        ASSERT_EQ (heldUnlocked, holdUnlocked);

        if (! holdUnlocked)
            EXPECT_EQ (processor->getUserIRIndex (1), 2) << "nothing is cleared while the restore runs";

        editor->runTimerTickForTesting();
        GuiTest::pump (10);

        EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ("Room D"));
        EXPECT_EQ (processor->getUserIRIndex (1), 0) << "slot 1's response lies past the bank of one";
        EXPECT_FALSE (cab1().isUserMode());
        EXPECT_EQ (processor->getUserIRIndex (2), 1);
        EXPECT_TRUE (view->getSelector (2)->isUserMode());
    }

    // What the restored state says, on the processor and on the page.
    void expectTheRestoredSelection()
    {
        EXPECT_EQ (processor->getUserIRNames(), juce::StringArray ("Room A"));
        EXPECT_EQ (processor->getUserIRIndex (1), 1);
        EXPECT_EQ (processor->getUserIRIndex (2), 0);
        EXPECT_TRUE (cab1().isUserMode());
        EXPECT_EQ (cab1().getSelectedIndex(), 1);
        EXPECT_EQ (cab1().getComboBox().getText(), "User: Room A");
        EXPECT_FALSE (view->getSelector (2)->isUserMode());
    }

    const juce::TemporaryFile folderFile;
    const juce::File folder { folderFile.getFile() };
    juce::MemoryBlock restored;
    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorTest::EditorPtr editor;
    CabView* view = nullptr;
};

// The refresh has read index 3 when the host's restore runs to its end; then
// it reads the restored bank of one. The index it read is no reason to put
// the restored slot on a factory cabinet.
TEST_F (CabSelectorRestoreRace, ARestoreBetweenTheRefreshReadsKeepsTheRestoredSlot)
{
    bool restoredInPause = false;

    cab1().setRefreshPauseForTesting ([&]
    {
        if (restoredInPause)
            return;

        restoredInPause = true;
        std::thread host ([this] { restoreAsHost(); });
        host.join();
    });

    view->refreshSelectors();
    cab1().setRefreshPauseForTesting ({});
    ASSERT_TRUE (restoredInPause);
    EXPECT_EQ (processor->getUserIRIndex (1), 1) << "the restored slot plays its user response";

    editor->runTimerTickForTesting();
    GuiTest::pump (10);
    expectTheRestoredSelection();

    // A smaller bank from elsewhere still puts a slot past it back on its
    // factory cabinet.
    processor->selectUserIR (2, 4);
    view->refreshSelectors();
    EXPECT_EQ (processor->getUserIRIndex (2), 0);
    EXPECT_FALSE (view->getSelector (2)->isUserMode());
}

// The refresh the replaced parameters ask for runs while the restore has yet
// to put in its bank and slots (the editor's tick on the message thread, the
// restore held on the host's thread while the parameters take their restored
// values): the page shows the old selection then, and must show the restored
// one once the restore has ended.
TEST_F (CabSelectorRestoreRace, ThePageShowsTheRestoreOnceItHasEnded)
{
    // Holds the restore's thread at the first parameter that takes its
    // restored value, after the editor has been asked to show everything.
    struct HoldInRestore : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread() || held.exchange (true))
                return;

            reached.signal();
            goOn.wait (10000);
        }

        void parameterGestureChanged (int, bool) override {}

        std::atomic<bool> held { false };
        juce::WaitableEvent reached, goOn;
    };

    auto& bass = *processor->getValueTreeState().getParameter ("kleanBass");
    bass.setValueNotifyingHost (bass.convertTo0to1 (8.0f));   // the restored state has it at its default
    HoldInRestore hold;
    bass.addListener (&hold);

    std::thread host ([this] { restoreAsHost(); });
    const bool held = hold.reached.wait (10000);

    if (held)
        editor->runTimerTickForTesting();

    hold.goOn.signal();
    host.join();
    bass.removeListener (&hold);
    ASSERT_TRUE (held);

    editor->runTimerTickForTesting();
    GuiTest::pump (10);
    expectTheRestoredSelection();
}

// The other selector loads a smaller bank while a host's restore is ending on
// its own thread: the restored slot 1 then lies past the new bank of one. The
// tick that runs meanwhile cannot put it back (the restore still runs); the
// tick after the restore must.
TEST_F (CabSelectorRestoreRace, ASlotLeftPastTheBankAsARestoreEndsGoesBackToItsFactoryCabinet)
{
    loadSmallerBankAsARestoreEnds (false);
}

// The same, with the restore held once more after it has let its lock go and
// before it is counted: a tick there finds nothing new to show (the slot
// stays), the lock is free there, and only the count lets the next tick show
// the slot back on its factory cabinet. A count taken under the lock would be
// seen by a tick while the restore still keeps the slot from being cleared,
// and never again after.
TEST_F (CabSelectorRestoreRace, ASlotPastTheBankWaitsForTheRestoreToBeCounted)
{
    loadSmallerBankAsARestoreEnds (true);
}

// A host opens the editor while its restore runs on another thread, and the
// restore ends after the pages were built from the state before it: the
// first tick must show the restored state.
TEST_F (CabSelectorRestoreRace, ARestoreThatEndsWhileTheEditorIsBuiltIsShown)
{
    editor.reset();
    view = nullptr;

    int indexTheCabinetPageWasBuiltWith = -1;

    QorvaneAudioProcessorEditor::setPagesBuiltHookForTesting ([&]
    {
        indexTheCabinetPageWasBuiltWith = processor->getUserIRIndex (1);
        std::thread host ([this] { restoreAsHost(); });
        host.join();
    });

    editor = EditorTest::showEditor (*processor);
    QorvaneAudioProcessorEditor::setPagesBuiltHookForTesting ({});
    ASSERT_NE (editor, nullptr);
    view = dynamic_cast<CabView*> (editor->getPage (cabsTab));
    ASSERT_NE (view, nullptr);
    ASSERT_EQ (indexTheCabinetPageWasBuiltWith, 3) << "the pages were built before the restore";

    editor->runTimerTickForTesting();
    GuiTest::pump (10);
    expectTheRestoredSelection();
}
