// The plug-in's editor on a real, prepared processor, as a user and a host
// drive it: the first look, the restored tab, the letter keys, the tab gestures,
// changes that arrive from other threads, the level meters and their repaints,
// the mono/stereo button, the master knobs, and editors opened and closed.

#include "EditorTestSupport.h"
#include "RealtimeGuard.h"

#include "editor/DialogHost.h"
#include "editor/InfoCard.h"
#include "views/TunerComponent.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "editor/UiAnimations.h"
#include "parameters/ParameterTable.h"
#include "processor/PluginState.h"
#include "processor/QorvaneAudioProcessor.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
    using EditorTest::Editor;
    using EditorTest::EditorPtr;
    using EditorTest::HostLog;
    using EditorTest::letter;

    const auto white = juce::Colours::white;
    const auto meterTrack = juce::Colour (0xff2d2d2d);

    const juce::Rectangle<int> inputMeter { 48, 40, 8, 88 }, outputMeter { 936, 40, 8, 88 };

    // Tab bounds in tab order: pedals, amps, cabs, sfx.
    const juce::Rectangle<int> tabBounds[] = { { 336, 40, 48, 32 }, { 416, 40, 64, 32 }, { 512, 40, 48, 32 }, { 592, 40, 64, 32 } };

    const Param tabBypasses[] = { Param::tabBypassPedals, Param::tabBypassAmp, Param::tabBypassCab, Param::tabBypassSfx };

    // The centre of the dot above a tab: 8 px across, 8 px above the tab.
    juce::Point<int> dotCentre (int tab)
    {
        const auto b = tabBounds[tab];
        return { b.getX() + b.getWidth() / 2, b.getY() - 12 };
    }

    using GuiTest::brightness;

    // The brightest channel of any pixel in the area.
    int brightestIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        int best = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                best = juce::jmax (best, brightness (image.getPixelAt (x, y)));

        return best;
    }

    // A transparent child that counts how often the area under it is painted.
    struct PaintProbe : juce::Component
    {
        PaintProbe() { setInterceptsMouseClicks (false, false); }
        void paint (juce::Graphics&) override { ++paints; }
        int paints = 0;
    };

    // The parameters the editor listens to.
    const Param listenedParameters[] = {
        Param::channelSwitch, Param::kleanPowerAmp6L6, Param::amp7170PowerAmp6L6, Param::cab1On, Param::cab2On,
        Param::cabBypass, Param::cabEqBypass, Param::unmudOn, Param::tabBypassPedals, Param::tabBypassAmp,
        Param::tabBypassCab, Param::tabBypassSfx, Param::dynaCompMode, Param::qorOn, Param::delayRackOn,
        Param::reverbRackOn, Param::chorusRackOn, Param::chorusRackPrePost, Param::delayRackStereoMode,
        Param::overdrivePedalVintageMode, Param::delayRackSync, Param::delayRackTime, Param::delayRackDivision,
        Param::monoStereoMode
    };
}

//==============================================================================
class EditorShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = EditorTest::makePreparedProcessor (juce::AudioChannelSet::stereo());
    }

    void TearDown() override { EditorTest::closeAsHost (editor, processor); }

    static EditorPtr showEditor (QorvaneAudioProcessor& p)
    {
        auto e = EditorTest::showEditor (p);

        if (e != nullptr)
            GuiTest::takeKeyboardFocus (*e);

        return e;
    }

    void openEditor() { editor = showEditor (*processor); }

    juce::RangedAudioParameter& param (Param p)
    {
        return *processor->getValueTreeState().getParameter (ParameterSpec::idOf (p));
    }

    float plainValue (Param p) { return processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (p))->load(); }

    juce::ValueTree& state() { return processor->getValueTreeState().state; }

    // Blocks of a 440 Hz sine at half scale, as a host's audio thread would
    // send them; returns the last block's output peak.
    float feedSine (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto v = 0.5f * (float) std::sin (sinePhase);
                sinePhase += juce::MathConstants<double>::twoPi * 440.0 / 48000.0;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }

            processor->processBlock (buffer, midi);
        }

        return buffer.getMagnitude (0, buffer.getNumSamples());
    }

    // Keeps audio coming, as a running device would, for about that long.
    void playFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

        do
        {
            feedSine (1);
            GuiTest::pump (5);
        }
        while (juce::Time::getMillisecondCounter() < end);
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
    double sinePhase = 0.0;
};

//==============================================================================
TEST_F (EditorShellTest, NewEditorShowsTheAmpsPageWithTheDotOverItsTabOnly)
{
    openEditor();

    EXPECT_EQ (editor->getWidth(), 992);
    EXPECT_EQ (editor->getHeight(), 720);
    EXPECT_EQ (editor->getCurrentTab(), 1);
    EXPECT_EQ ((int) state().getProperty (PluginState::lastTabProperty), 1);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (editor->getPage (i)->isVisible(), i == 1) << "page " << i;
        EXPECT_EQ (editor->getPage (i)->getBounds(), juce::Rectangle<int> (0, 144, 992, 576)) << "page " << i;
        EXPECT_EQ (editor->getTabButton (i).getBounds(), tabBounds[i]) << "tab " << i;
    }

    const auto image = GuiTest::snapshot (*editor);

    for (int i = 0; i < 4; ++i)
    {
        const auto c = dotCentre (i);

        if (i == 1)
            EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (c.x, c.y), white)) << "the amps tab's dot";
        else
            EXPECT_LT (brightness (image.getPixelAt (c.x, c.y)), 100) << "no dot over tab " << i;
    }

    // The dot is 8 px across: nothing white just outside it.
    EXPECT_LT (brightness (image.getPixelAt (dotCentre (1).x, dotCentre (1).y - 6)), 100);
    EXPECT_LT (brightness (image.getPixelAt (dotCentre (1).x, dotCentre (1).y + 6)), 100);

    // The amps page paints its face below the bar; the bar carries the background.
    EXPECT_GT (brightness (image.getPixelAt (500, 400)), 10);
    EXPECT_GT (brightness (image.getPixelAt (300, 20)), 10);
}

TEST_F (EditorShellTest, TopBarAndOverlaysSitAtTheirDesignPlaces)
{
    openEditor();
    using R = juce::Rectangle<int>;

    EXPECT_EQ (editor->getInputKnob().getBounds(), R (72, 34, 88, 88));
    EXPECT_EQ (editor->getGateKnob().getBounds(), R (168, 34, 88, 88));
    EXPECT_EQ (editor->getOutputKnob().getBounds(), R (840, 34, 88, 88));
    EXPECT_EQ (editor->getTunerButton().getBounds(), R (736, 88, 40, 40));
    EXPECT_EQ (editor->getMonoStereoButton().getBounds(), R (784, 88, 40, 40));
    EXPECT_EQ (editor->getInfoButton().getBounds(), R (736, 40, 88, 29));

    // The captions under the knobs read their names while idle.
    const auto image = GuiTest::snapshot (*editor);
    EXPECT_GT (brightestIn (image, R (72, 110, 88, 24)), 200);
    EXPECT_GT (brightestIn (image, R (840, 110, 88, 24)), 200);

    GuiTest::click (*editor, editor->getInfoButton().getBounds().getCentre().toFloat());
    ASSERT_TRUE (editor->isInfoCardOpen());
    EXPECT_EQ (editor->getInfoCard()->getBounds(), R (660, 77, 240, 312));

    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('t')));
    EXPECT_FALSE (editor->isInfoCardOpen());
    ASSERT_TRUE (editor->isTunerOpen());
    EXPECT_EQ (editor->getTunerCard()->getBounds(), R (192, 160, 608, 400));
    EXPECT_TRUE (editor->getTunerButton().getToggleState());

    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('t')));
    EXPECT_FALSE (editor->isTunerOpen());
    EXPECT_FALSE (editor->getTunerButton().getToggleState());
}

struct StoredTabCase
{
    const char* name;
    juce::var stored;   // void: no property at all
    int shown;
};

class EditorStoredTabTest : public EditorShellTest, public ::testing::WithParamInterface<StoredTabCase> {};

TEST_P (EditorStoredTabTest, ShowsTheStoredTabClampedAndWritesItBack)
{
    const auto& c = GetParam();

    if (c.stored.isVoid())
        state().removeProperty (PluginState::lastTabProperty, nullptr);
    else
        state().setProperty (PluginState::lastTabProperty, c.stored, nullptr);

    openEditor();

    EXPECT_EQ (editor->getCurrentTab(), c.shown);
    EXPECT_EQ ((int) state().getProperty (PluginState::lastTabProperty), c.shown);

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (editor->getPage (i)->isVisible(), i == c.shown);
        EXPECT_EQ (editor->getTabButton (i).isSelected(), i == c.shown);
    }

    const auto image = GuiTest::snapshot (*editor);
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (dotCentre (c.shown).x, dotCentre (c.shown).y), white));
}

INSTANTIATE_TEST_SUITE_P (Tabs, EditorStoredTabTest,
                          ::testing::Values (StoredTabCase { "missing", juce::var(), 1 },
                                             StoredTabCase { "above", juce::var (7), 3 },
                                             StoredTabCase { "below", juce::var (-2), 0 },
                                             StoredTabCase { "cabs", juce::var (2), 2 },
                                             StoredTabCase { "pedals", juce::var (0), 0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (EditorShellTest, ShortcutSwitchIsSetOnWhenMissingAndKeptWhenStored)
{
    state().removeProperty (PluginState::shortcutsProperty, nullptr);
    openEditor();
    EXPECT_TRUE (state().hasProperty (PluginState::shortcutsProperty));
    EXPECT_TRUE ((bool) state().getProperty (PluginState::shortcutsProperty));
    editor.reset();

    state().setProperty (PluginState::shortcutsProperty, false, nullptr);
    openEditor();
    EXPECT_FALSE ((bool) state().getProperty (PluginState::shortcutsProperty));
    EXPECT_FALSE (GuiTest::pressKey (*editor, letter ('c')));
    EXPECT_EQ (editor->getCurrentTab(), 1);
}

TEST_F (EditorShellTest, ReopenedEditorKeepsTheTabLastClicked)
{
    openEditor();
    GuiTest::click (*editor, tabBounds[2].getCentre().toFloat());
    EXPECT_EQ (editor->getCurrentTab(), 2);

    editor.reset();
    openEditor();

    EXPECT_EQ (editor->getCurrentTab(), 2);
    EXPECT_TRUE (editor->getPage (2)->isVisible());
    const auto image = GuiTest::snapshot (*editor);
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (dotCentre (2).x, dotCentre (2).y), white));
    EXPECT_LT (brightness (image.getPixelAt (dotCentre (1).x, dotCentre (1).y)), 100);
}

//==============================================================================
// What a letter does, with the shortcuts switch on and off.
struct ShortcutCase
{
    char key;
    bool needsSwitch;
    int tabAfter;          // -1: the tab stays
    bool flipsModel = false;
    bool togglesDevPanel = false;
    bool togglesTuner = false;
};

class EditorShortcutTest : public EditorShellTest, public ::testing::WithParamInterface<ShortcutCase> {};

TEST_P (EditorShortcutTest, ActsOnlyWhenTheSwitchAllowsItInEitherCase)
{
    const auto& c = GetParam();
    openEditor();

    for (const bool switchOn : { true, false })
    {
        for (const char typed : { c.key, (char) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c.key) })
        {
            SCOPED_TRACE (std::string ("key '") + typed + "', shortcuts " + (switchOn ? "on" : "off"));

            auto stateTree = state();
            Editor::setShortcutsEnabled (stateTree, switchOn);

            // Start on a tab that the key would leave.
            editor->selectTab (c.tabAfter == 0 ? 3 : 0);
            const int tabBefore = editor->getCurrentTab();
            const bool modelBefore = plainValue (Param::channelSwitch) > 0.5f;
            const bool devBefore = editor->isDevPanelToggled();
            const bool tunerBefore = editor->isTunerOpen();

            HostLog model (param (Param::channelSwitch));
            const bool acts = switchOn || ! c.needsSwitch;

            EXPECT_EQ (GuiTest::pressKey (*editor, letter (typed)), acts);

            EXPECT_EQ (editor->getCurrentTab(), acts && c.tabAfter >= 0 ? c.tabAfter : tabBefore);
            EXPECT_EQ (plainValue (Param::channelSwitch) > 0.5f, (acts && c.flipsModel) != modelBefore);
            EXPECT_EQ (model.begins.load(), acts && c.flipsModel ? 1 : 0);
            EXPECT_EQ (model.ends.load(), model.begins.load());
            EXPECT_EQ (editor->isDevPanelToggled(), (acts && c.togglesDevPanel) != devBefore);
            EXPECT_EQ (editor->isTunerOpen(), (acts && c.togglesTuner) != tunerBefore);

            if (editor->isTunerOpen())
                editor->toggleTuner();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Keys, EditorShortcutTest,
                          ::testing::Values (ShortcutCase { 'g', false, -1, false, true },
                                             ShortcutCase { 'o', false, -1 },
                                             ShortcutCase { 't', false, -1, false, false, true },
                                             ShortcutCase { 'i', false, -1 },
                                             ShortcutCase { 'm', true, -1, true },
                                             ShortcutCase { 'p', true, 0 },
                                             ShortcutCase { 'a', true, 1 },
                                             ShortcutCase { 'c', true, 2 },
                                             ShortcutCase { 's', true, 3 }),
                          [] (const auto& testInfo) { return std::string (1, testInfo.param.key); });

TEST_F (EditorShellTest, OtherKeysPassOn)
{
    openEditor();

    for (const char typed : { 'x', 'z', 'b', '1', ' ' })
        EXPECT_FALSE (GuiTest::pressKey (*editor, letter (typed))) << typed;

    EXPECT_FALSE (GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::F5Key)));
    EXPECT_EQ (editor->getCurrentTab(), 1);
}

TEST_F (EditorShellTest, NoShortcutActsUnderADialog)
{
    openEditor();
    editor->showOkDialog ("Title", "Message", {});
    GuiTest::pump (30);
    ASSERT_EQ (editor->getNumOpenDialogs(), 1);

    // The dimming lies over the tab dot too: white at half strength.
    const auto dot = dotCentre (1);
    EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (*editor).getPixelAt (dot.x, dot.y), juce::Colour (0xff7f7f7f), 4));

    const bool modelBefore = plainValue (Param::channelSwitch) > 0.5f;

    for (const char typed : { 'g', 'o', 't', 'i', 'm', 'p', 'a', 'c', 's', 'G', 'M', 'S' })
    {
        SCOPED_TRACE (std::string ("key '") + typed + "'");

        // As the window delivers it (to the focused dialog), and straight to the editor.
        EXPECT_TRUE (GuiTest::pressKey (*editor, letter (typed)));
        EXPECT_TRUE (editor->keyPressed (letter (typed)));

        EXPECT_EQ (editor->getCurrentTab(), 1);
        EXPECT_FALSE (editor->isTunerOpen());
        EXPECT_FALSE (editor->isDevPanelToggled());
        EXPECT_EQ (plainValue (Param::channelSwitch) > 0.5f, modelBefore);
        EXPECT_EQ (editor->getNumOpenDialogs(), 1);
    }

    // A host's own keys still pass.
    EXPECT_FALSE (editor->keyPressed (letter ('x')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
}

//==============================================================================
enum class TabGesture { rightClick, ctrlClick, doubleClick };

class EditorTabGestureTest : public EditorShellTest, public ::testing::WithParamInterface<TabGesture> {};

TEST_P (EditorTabGestureTest, TogglesTheTabsBypassInOneGestureAndTheIconShowsIt)
{
    const auto gesture = GetParam();
    openEditor();

    for (int tab = 0; tab < 4; ++tab)
    {
        SCOPED_TRACE ("tab " + std::to_string (tab));

        // Start on another page, so that a double-click's page change shows.
        editor->selectTab ((tab + 1) % 4);

        for (const bool expectBypassed : { true, false })
        {
            HostLog log (param (tabBypasses[tab]));
            const auto at = tabBounds[tab].getCentre().toFloat();

            switch (gesture)
            {
                case TabGesture::rightClick:
                    GuiTest::click (*editor, at, { {}, juce::ModifierKeys::rightButtonModifier });
                    break;
                case TabGesture::ctrlClick:
                    GuiTest::click (*editor, at, { juce::ModifierKeys::ctrlModifier });
                    break;
                case TabGesture::doubleClick:
                    GuiTest::doubleClick (*editor, at);
                    break;
            }

            EXPECT_EQ (log.begins.load(), 1);
            EXPECT_EQ (log.ends.load(), 1);
            EXPECT_EQ (log.changes.load(), 1);
            EXPECT_EQ (plainValue (tabBypasses[tab]) > 0.5f, expectBypassed);
            EXPECT_EQ (editor->getCurrentTab(), gesture == TabGesture::doubleClick ? tab : (tab + 1) % 4);

            EXPECT_TRUE (GuiTest::pumpUntil ([&] { return editor->getTabButton (tab).isBypassed() == expectBypassed; }, 10000));
            GuiTest::hoverAway (*editor);
            GuiTest::pump (200);

            // The hover's light fades tick by tick of the editor's timer: wait
            // until it is gone, however late a busy machine fires the timer.
            EXPECT_TRUE (GuiTest::pumpUntil ([&] { return getHoverAmount (editor->getTabButton (tab), false) == 0.0f; }));

            // Playing: the light icon; bypassed: the grey one.
            const int brightest = brightestIn (GuiTest::snapshot (*editor), tabBounds[tab]);

            if (expectBypassed)
                EXPECT_LT (brightest, 150);
            else
                EXPECT_GT (brightest, 200);

            for (int other = 0; other < 4; ++other)
                if (other != tab)
                    EXPECT_LT (plainValue (tabBypasses[other]), 0.5f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Gestures, EditorTabGestureTest,
                          ::testing::Values (TabGesture::rightClick, TabGesture::ctrlClick, TabGesture::doubleClick),
                          [] (const auto& info)
                          {
                              switch (info.param)
                              {
                                  case TabGesture::rightClick:  return std::string ("RightClick");
                                  case TabGesture::ctrlClick:   return std::string ("CtrlClick");
                                  case TabGesture::doubleClick: return std::string ("DoubleClick");
                              }
                              return std::string();
                          });

TEST_F (EditorShellTest, PlainClickOnATabOnlySelectsIt)
{
    openEditor();
    HostLog log (param (Param::tabBypassSfx));

    GuiTest::click (*editor, tabBounds[3].getCentre().toFloat());

    EXPECT_EQ (editor->getCurrentTab(), 3);
    EXPECT_TRUE (editor->getPage (3)->isVisible());
    EXPECT_FALSE (editor->getPage (1)->isVisible());
    EXPECT_EQ (log.changes.load(), 0);
    EXPECT_EQ ((int) state().getProperty (PluginState::lastTabProperty), 3);
}

//==============================================================================
// A change made on another thread (a host's automation) shows in the editor
// within 50 ms, through the flags the timer reads: at the first tick of its
// 16 ms timer after the change. The tick is run by hand here; no message loop
// runs between the change and that tick, so the timer has not run it before.
struct RemoteChangeCase
{
    const char* name;
    Param param;
    float normalised;
    std::function<bool (Editor&)> shown;
};

class EditorRemoteChangeTest : public EditorShellTest, public ::testing::WithParamInterface<RemoteChangeCase> {};

TEST_P (EditorRemoteChangeTest, ShowsAtTheNextTimerTick)
{
    const auto& c = GetParam();
    openEditor();
    ASSERT_FALSE (c.shown (*editor));

    auto& parameter = param (c.param);
    const auto setOnAnotherThread = [&] (float normalised)
    {
        std::thread host ([&] { parameter.setValueNotifyingHost (normalised); });
        host.join();
    };

    setOnAnotherThread (c.normalised);
    EXPECT_FALSE (c.shown (*editor)) << "the other thread only raises a flag";
    editor->runTimerTickForTesting();
    EXPECT_TRUE (c.shown (*editor));

    // The timer itself runs the tick too (the limit only ends a wait for one that never comes).
    setOnAnotherThread (0.0f);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! c.shown (*editor); }, 10000));
}

INSTANTIATE_TEST_SUITE_P (Rows, EditorRemoteChangeTest,
                          ::testing::Values (
                              RemoteChangeCase { "AmpBypass", Param::tabBypassAmp, 1.0f, [] (Editor& e) { return e.getTabButton (1).isBypassed(); } },
                              RemoteChangeCase { "PedalsBypass", Param::tabBypassPedals, 1.0f, [] (Editor& e) { return e.getTabButton (0).isBypassed(); } },
                              RemoteChangeCase { "CabsBypass", Param::tabBypassCab, 1.0f, [] (Editor& e) { return e.getTabButton (2).isBypassed(); } },
                              RemoteChangeCase { "SfxBypass", Param::tabBypassSfx, 1.0f, [] (Editor& e) { return e.getTabButton (3).isBypassed(); } },
                              RemoteChangeCase { "Stereo", Param::monoStereoMode, 1.0f,
                                                 [] (Editor& e) { return e.getMonoStereoButton().getButtonText() == "S"
                                                                         && e.getMonoStereoButton().getToggleState(); } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (EditorShellTest, ChangesAfterTheEditorIsDeletedDoNothing)
{
    openEditor();

    // Raised but not yet run when the editor goes.
    std::thread before ([this] { for (auto p : listenedParameters) param (p).setValueNotifyingHost (1.0f); });
    before.join();
    editor.reset();

    std::thread after ([this] { for (auto p : listenedParameters) param (p).setValueNotifyingHost (0.0f); });
    after.join();

    for (auto p : listenedParameters)
        param (p).setValueNotifyingHost (1.0f);

    GuiTest::pump (100);
    processor->sendChangeMessage();
    GuiTest::pump (50);

    // A new editor still sees the last values.
    openEditor();
    EXPECT_TRUE (editor->getTabButton (3).isBypassed());
}

// Automation on a host's audio thread: the editor (its listener and the master
// knobs' attachments) adds no allocation and no lock to what JUCE itself does
// there, for every parameter a host can automate.
TEST_F (EditorShellTest, AutomationOnTheAudioThreadAllocatesAndLocksNothingInTheEditor)
{
    std::vector<juce::RangedAudioParameter*> automated;

    for (auto* p : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->isAutomatable() || std::any_of (std::begin (listenedParameters), std::end (listenedParameters),
                                                        [&] (Param l) { return ranged == &param (l); }))
                automated.push_back (ranged);

    for (auto knob : { Param::inputGain, Param::outputGain, Param::gateThreshold })
        ASSERT_NE (std::find (automated.begin(), automated.end(), &param (knob)), automated.end()) << ParameterSpec::idOf (knob);

    const auto automate = [&] (const char* label)
    {
        // Both runs start from the same values (not the last ones they set)
        // with nothing left for the message thread to do, so that JUCE's own
        // work is the same in both.
        for (auto* parameter : automated)
            parameter->setValueNotifyingHost (0.5f);

        GuiTest::pump (60);

        std::vector<std::pair<juce::String, RealtimeGuard::Counts>> result;

        std::thread audio ([&]
        {
            for (const float value : { 1.0f, 0.0f, 0.37f })
            {
                for (auto* parameter : automated)
                {
                    RealtimeGuard::Scope guard;
                    parameter->setValueNotifyingHost (value);
                    const auto counts = guard.counts();
                    result.emplace_back (juce::String (label) + " " + parameter->getParameterID() + " to " + juce::String (value), counts);
                }
            }
        });

        audio.join();
        return result;
    };

    const auto withoutEditor = automate ("without editor");
    openEditor();
    const auto withEditor = automate ("with editor");

    ASSERT_EQ (withoutEditor.size(), withEditor.size());
    const bool countsAreChecked = RealtimeGuard::countsAreChecked();

    for (size_t i = 0; countsAreChecked && i < withEditor.size(); ++i)
    {
        EXPECT_EQ (withEditor[i].second.allocations, 0) << withEditor[i].first;
        EXPECT_EQ (withEditor[i].second.locks, withoutEditor[i].second.locks) << withEditor[i].first;
    }

    // The master knobs come to show what the audio thread set last.
    for (auto [knob, id] : { std::pair { &editor->getInputKnob(), Param::inputGain },
                             std::pair { &editor->getOutputKnob(), Param::outputGain },
                             std::pair { &editor->getGateKnob(), Param::gateThreshold } })
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return knob->getValue() == (double) plainValue (id); }, 10000)) << ParameterSpec::idOf (id);

    // The listener on its own, called as JUCE calls it from that thread.
    std::thread audio ([&]
    {
        for (auto p : listenedParameters)
        {
            const juce::String id (ParameterSpec::idOf (p));
            RealtimeGuard::Scope guard;
            editor->parameterChanged (id, 1.0f);

            if (countsAreChecked)
            {
                EXPECT_EQ (guard.counts().allocations, 0) << id;
                EXPECT_EQ (guard.counts().locks, 0) << id;
            }
        }
    });

    audio.join();
    GuiTest::pump (60);
}

// A host closes the window while the tuner and two dialogs are open, one of
// them already answered: the instance plays again, its tuner thread stops,
// and the answer that arrives after the window has gone runs nothing.
TEST_F (EditorShellTest, ClosingWithTheTunerAndDialogsOpenStopsTheTunerAndUnmutes)
{
    openEditor();
    feedSine (20);

    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('t')));
    ASSERT_TRUE (editor->isTunerOpen());
    EXPECT_TRUE (processor->isTunerRunning());
    feedSine (10);
    EXPECT_EQ (feedSine (1), 0.0f) << "the tuner mutes the output";

    int answered = 0;
    editor->showOkDialog ("First", "One", [&] { ++answered; });
    editor->showOkDialog ("Second", "Two", [&] { ++answered; });
    ASSERT_EQ (editor->getNumOpenDialogs(), 2);
    EXPECT_TRUE (GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::escapeKey)));

    editor.reset();
    GuiTest::pump (60);

    EXPECT_FALSE (processor->isTunerRunning());
    EXPECT_FALSE (processor->muteWhileTuning.load());
    EXPECT_EQ (answered, 0);

    feedSine (20);
    EXPECT_GT (feedSine (1), 0.01f) << "sound again once the window is closed";
}

//==============================================================================
TEST_F (EditorShellTest, MetersFollowTheAudioAndFallToTheEmptyTrack)
{
    openEditor();
    GuiTest::pump (100);

    auto image = GuiTest::snapshot (*editor);

    for (auto box : { inputMeter, outputMeter })
        for (int y : { 44, 84, 124 })
            EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (box.getCentreX(), y), meterTrack)) << "silent meter at y " << y;

    playFor (300);
    editor->runTimerTickForTesting();   // the meters take the last block's level at a tick

    image = GuiTest::snapshot (*editor);
    // Half scale in is -6 dB: the input meter is 90 % full, from the bottom.
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (inputMeter.getCentreX(), 124), white));
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (inputMeter.getCentreX(), 60), white));
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (inputMeter.getCentreX(), 44), meterTrack));
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (outputMeter.getCentreX(), 124), white)) << "the output meter rises from the bottom";

    // No more audio: the meters fall tick by tick of the editor's 16 ms timer,
    // run by hand here. Both are empty within 4 s of ticks...
    const auto bothEmpty = [&]
    {
        const auto now = GuiTest::snapshot (*editor);

        for (auto box : { inputMeter, outputMeter })
            for (int y = box.getBottom() - 1; y > box.getY() + 2; y -= 3)
                if (! GuiTest::coloursNear (now.getPixelAt (box.getCentreX(), y), meterTrack))
                    return false;

        return true;
    };

    const auto ticksUntil = [&] (std::function<bool()> done, int most)
    {
        int ticks = 0;

        for (; ticks <= most && ! done(); ++ticks)
            editor->runTimerTickForTesting();

        return ticks;
    };

    EXPECT_LE (ticksUntil (bothEmpty, 4000 / 16), 4000 / 16);

    // ...and the levels themselves reach exactly zero within 200 ms more.
    EXPECT_LE (ticksUntil ([&] { return processor->inputMeter.load() == 0.0f && processor->outputMeter.load() == 0.0f; }, 200 / 16),
               200 / 16);
}

TEST_F (EditorShellTest, MetersRepaintTheirOwnBoxesOnlyWhenTheyChange)
{
    openEditor();
    GuiTest::hoverAway (*editor);
    GuiTest::pump (200);

    PaintProbe overInput, overOutput, between;
    overInput.setBounds (inputMeter.getX() + 2, 80, 4, 4);
    overOutput.setBounds (outputMeter.getX() + 2, 80, 4, 4);
    between.setBounds (480, 100, 4, 4);

    for (auto* probe : { &overInput, &overOutput, &between })
        editor->addAndMakeVisible (probe);

    // Each probe's own first paint, however late a busy machine gets to it,
    // is not counted as the meters'.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return overInput.paints > 0 && overOutput.paints > 0 && between.paints > 0; }));
    GuiTest::pump (100);
    overInput.paints = overOutput.paints = between.paints = 0;

    // Resting at zero: nothing is painted.
    GuiTest::pump (300);
    EXPECT_EQ (overInput.paints, 0);
    EXPECT_EQ (overOutput.paints, 0);
    EXPECT_EQ (between.paints, 0);

    // Moving: each box is painted, nothing between them. The editor's tick is
    // run by hand after each block, and the paints are waited for, however
    // late a busy machine gets to them.
    EXPECT_TRUE (GuiTest::pumpUntil ([&]
    {
        feedSine (1);
        editor->runTimerTickForTesting();
        return overInput.paints > 0 && overOutput.paints > 0;
    }, 30000)) << "input paints " << overInput.paints << ", output paints " << overOutput.paints;
    playFor (300);
    EXPECT_EQ (between.paints, 0);

    // A steady level draws the same height: the boxes rest again.
    playFor (300);
    overInput.paints = overOutput.paints = 0;
    playFor (200);
    EXPECT_LE (overInput.paints, 1) << "a steady input keeps its height";

    for (auto* probe : { &overInput, &overOutput, &between })
        editor->removeChildComponent (probe);
}

//==============================================================================
TEST_F (EditorShellTest, MonoStereoClickSetsTheModeInOneGesture)
{
    openEditor();
    auto& button = editor->getMonoStereoButton();
    ASSERT_TRUE (button.isEnabled());
    EXPECT_EQ (button.getButtonText(), "M");

    const auto at = button.getBounds().getCentre().toFloat();

    for (const bool stereo : { true, false })
    {
        HostLog log (param (Param::monoStereoMode));
        GuiTest::click (*editor, at);

        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);
        EXPECT_EQ (log.changes.load(), 1);
        EXPECT_EQ ((int) plainValue (Param::monoStereoMode), stereo ? 1 : 0);
        EXPECT_EQ (button.getButtonText(), stereo ? "S" : "M");

        GuiTest::pump (60);
        EXPECT_EQ (button.getToggleState(), stereo);
        EXPECT_EQ (button.getButtonText(), stereo ? "S" : "M");
    }
}

// The raw mode behind the parameter's back, as a host's NaN or a broken state
// can leave it: the processor plays "ST" above 0.5 and "MO" otherwise, NaN
// included, and the button shows that. It used to cast the raw value to an
// integer (undefined for a NaN) and show "M" over a stereo 0.7.
TEST_F (EditorShellTest, TheMonoStereoButtonShowsTheModeThatPlays)
{
    struct Row { float raw; bool stereo; };

    for (const auto& row : { Row { 0.7f, true }, Row { std::numeric_limits<float>::quiet_NaN(), false },
                             Row { 0.3f, false }, Row { 1.0f, true } })
    {
        processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (Param::monoStereoMode))->store (row.raw);
        openEditor();

        auto& button = editor->getMonoStereoButton();
        EXPECT_EQ (button.getToggleState(), row.stereo) << row.raw;
        EXPECT_EQ (button.getButtonText(), juce::String (row.stereo ? "S" : "M")) << row.raw;
        editor.reset();
    }
}

TEST_F (EditorShellTest, MonoInputDisablesTheMonoStereoButton)
{
    processor->releaseResources();
    processor = EditorTest::makePreparedProcessor (juce::AudioChannelSet::mono());
    param (Param::monoStereoMode).setValueNotifyingHost (1.0f);

    openEditor();
    auto& button = editor->getMonoStereoButton();

    EXPECT_FALSE (button.isEnabled());
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (button.getButtonText(), "M");

    HostLog log (param (Param::monoStereoMode));
    GuiTest::click (*editor, button.getBounds().getCentre().toFloat());
    GuiTest::pump (60);
    EXPECT_EQ (log.changes.load(), 0);
    EXPECT_EQ (button.getButtonText(), "M");
}

struct MasterKnobCase
{
    const char* name;
    Param param;
    InteractiveSlider& (Editor::*knob)();
};

class EditorMasterKnobTest : public EditorShellTest, public ::testing::WithParamInterface<MasterKnobCase> {};

TEST_P (EditorMasterKnobTest, AltClickAndDoubleClickReturnToTheDefault)
{
    const auto& c = GetParam();
    openEditor();

    auto& parameter = param (c.param);
    auto& knob = ((*editor).*(c.knob))();
    const auto centre = knob.getBounds().getCentre().toFloat();
    const float defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());

    for (const bool viaAlt : { true, false })
    {
        SCOPED_TRACE (viaAlt ? "Alt-click" : "double-click");
        parameter.setValueNotifyingHost (0.9f);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (knob.valueToProportionOfLength (knob.getValue()) - 0.9) < 1.0e-4; }))
            << "the knob follows the host before it is clicked";
        ASSERT_NE (plainValue (c.param), defaultValue);

        HostLog log (parameter);

        if (viaAlt)
            GuiTest::click (*editor, centre, { juce::ModifierKeys::altModifier });
        else
            GuiTest::doubleClick (*editor, centre);

        GuiTest::pump (60);
        EXPECT_FLOAT_EQ (plainValue (c.param), defaultValue);
        EXPECT_EQ ((int) std::lround (knob.getValue() * 100.0), (int) std::lround (defaultValue * 100.0));

        // An Alt-click is one gesture; a double-click's two presses are the
        // slider's own (empty) gestures before the one that returns it.
        if (viaAlt)
            EXPECT_EQ (log.begins.load(), 1);

        EXPECT_GE (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), log.begins.load());
    }
}

INSTANTIATE_TEST_SUITE_P (Knobs, EditorMasterKnobTest,
                          ::testing::Values (MasterKnobCase { "Input", Param::inputGain, &Editor::getInputKnob },
                                             MasterKnobCase { "Gate", Param::gateThreshold, &Editor::getGateKnob },
                                             MasterKnobCase { "Output", Param::outputGain, &Editor::getOutputKnob }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

//==============================================================================
// Editors opened and closed many times, and side by side, keep nothing: the
// heap comes back to where it was (each editor holds about a third of a
// megabyte of its own, so one kept by every opening would show as megabytes).
TEST_F (EditorShellTest, OpeningAndClosingEditorsKeepsNoMemory)
{
    const auto openAndClose = [this] (int times)
    {
        for (int i = 0; i < times; ++i)
        {
            auto e = showEditor (*processor);
            GuiTest::click (*e, tabBounds[i % 4].getCentre().toFloat());
            e.reset();
            GuiTest::pump (10);
        }
    };

    // Caches (images, fonts, the X connection's buffers) fill on the first ones.
    openAndClose (3);
    GuiTest::pump (100);
    const auto before = mallinfo2().uordblks;

    openAndClose (20);
    GuiTest::pump (100);
    const auto after = mallinfo2().uordblks;

    EXPECT_LT ((double) after - (double) before, 1.5e6) << "heap grew from " << before << " to " << after;

    // Two processors with an editor each, open at once.
    auto second = EditorTest::makePreparedProcessor (juce::AudioChannelSet::stereo());
    {
        auto first = showEditor (*processor);
        auto other = showEditor (*second);
        GuiTest::pump (100);
        EXPECT_EQ (first->getCurrentTab(), (int) state().getProperty (PluginState::lastTabProperty));
        EXPECT_EQ (other->getCurrentTab(), 1);
    }
    second->releaseResources();
    second.reset();
    GuiTest::pump (50);
}
