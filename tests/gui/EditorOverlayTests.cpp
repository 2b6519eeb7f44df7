// The editor's overlays: the click catcher, the dialog host and its keys, the
// tuner card's hooks and the info card on their own; then, in a real editor
// over a prepared processor, the tuner (engine, mute, every way of closing,
// teardown), the info card and the OK dialogs with their after-close guards.

#include "GuiTestSupport.h"

#include "editor/DialogHost.h"
#include "editor/EmbeddedFonts.h"
#include "editor/InfoCard.h"
#include "editor/OverlayClickCatcher.h"
#include "editor/Palette.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "editor/TunerCardPlaceholder.h"
#include "editor/VyrQorDialogCard.h"
#include "editor/VyrQorOkDialogContent.h"
#include "processor/QorvaneAudioProcessor.h"

#include <set>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    using Catcher = QorvaneAudioProcessorEditor::OverlayClickCatcher;
    using Host = QorvaneAudioProcessorEditor::DialogHost;

    const juce::Colour parentGrey { 0xff808080 };
    const juce::Colour dimmedGrey { 0xff404040 };  // the grey under black at alpha 0x80

    // Every live copy of a capture registers itself, so a callback can tell
    // whether it runs from a live copy or from the remains of a deleted owner.
    struct CaptureProbe
    {
        CaptureProbe()                     { live().insert (this); }
        CaptureProbe (const CaptureProbe&) { live().insert (this); }
        CaptureProbe& operator= (const CaptureProbe&) { return *this; }
        ~CaptureProbe()                    { live().erase (this); }

        bool isLive() const { return live().count (this) > 0; }

        static std::set<const CaptureProbe*>& live()
        {
            static std::set<const CaptureProbe*> addresses;
            return addresses;
        }
    };

    // A grey parent that notes every key that reaches it and uses none.
    class KeyRecordingParent : public juce::Component
    {
    public:
        KeyRecordingParent() { setSize (992, 720); }

        void paint (juce::Graphics& g) override { g.fillAll (parentGrey); }

        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.push_back (key);
            return false;
        }

        std::vector<juce::KeyPress> keys;
    };

    // A card that records what the host hands it.
    class RecordingContent : public VyrQorModalContent
    {
    public:
        explicit RecordingContent (bool takesReturn, int w = 300, int h = 200) : takesReturn (takesReturn)
        {
            setSize (w, h);
        }

        bool acceptsReturnKey() const override { return takesReturn; }
        void handleReturnKey() override        { actions.push_back ("return"); }
        void handleEscapeKey() override        { actions.push_back ("escape"); }

        bool takesReturn;
        std::vector<std::string> actions;
    };

    juce::KeyPress letter (char c, juce::ModifierKeys mods = {})
    {
        return juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c), mods, (juce::juce_wchar) c);
    }

    std::unique_ptr<QorvaneAudioProcessor> makeProcessor()
    {
        return std::unique_ptr<QorvaneAudioProcessor> (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    }

    bool shortcutsEnabled (QorvaneAudioProcessor& processor)
    {
        return (bool) processor.getValueTreeState().state.getProperty ("uiShortcutsEnabled", true);
    }

    // Records what the info card's links would open, instead of a browser.
    struct LinkRecorder
    {
        LinkRecorder()  { InfoCard::setLinkLauncher ([this] (const juce::URL& url) { opened.add (url.toString (false)); }); }
        ~LinkRecorder() { InfoCard::setLinkLauncher ({}); }

        juce::StringArray opened;
    };
}

//==============================================================================
TEST (OverlayClickCatcher, ACallbackThatDeletesTheCatcherRunsToItsEndFromALiveCopy)
{
    struct Row { const char* what; juce::ModifierKeys button; };
    const Row rows[] = {
        { "left button",  juce::ModifierKeys::leftButtonModifier },
        { "right button", juce::ModifierKeys::rightButtonModifier },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        KeyRecordingParent parent;
        std::unique_ptr<Catcher> catcher;
        int calls = 0;
        bool capturesAlive = false;

        catcher = std::make_unique<Catcher> ([&, probe = CaptureProbe{}]
        {
            ++calls;
            parent.removeChildComponent (catcher.get());
            catcher.reset();
            capturesAlive = probe.isLive();
        });

        parent.addAndMakeVisible (*catcher);
        catcher->setBounds (parent.getLocalBounds());
        GuiTest::showOnDesktop (parent);

        GuiTest::click (parent, { 500.0f, 400.0f }, { {}, row.button });

        EXPECT_EQ (calls, 1);
        EXPECT_EQ (catcher, nullptr);
        EXPECT_TRUE (capturesAlive) << "the callback ran from the catcher it deleted";
    }
}

TEST (OverlayClickCatcher, PaintsNothingAndLeavesTheFocusWhereItWas)
{
    KeyRecordingParent parent;
    parent.setWantsKeyboardFocus (true); // as the editor does: a click could pull the keys to it
    juce::Component focused;
    focused.setWantsKeyboardFocus (true);
    parent.addAndMakeVisible (focused);
    focused.setBounds (0, 0, 40, 40);

    int calls = 0;
    Catcher catcher ([&] { ++calls; });
    parent.addAndMakeVisible (catcher);
    catcher.setBounds (parent.getLocalBounds());

    GuiTest::showOnDesktop (parent);
    focused.grabKeyboardFocus();
    ASSERT_TRUE (focused.hasKeyboardFocus (false));

    GuiTest::click (parent, { 300.0f, 300.0f });
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (focused.hasKeyboardFocus (false)) << "a click on the catcher must not move the keys away";

    EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (parent).getPixelAt (300, 300), parentGrey, 0));
}

//==============================================================================
TEST (DialogHostLayout, ACardKeepsItsSizeCentredAndACardWithoutOneGets640By384)
{
    struct Row { const char* what; int w, h; juce::Rectangle<int> expected; };
    const Row rows[] = {
        { "0 x 0",          0,   0, { 176, 168, 640, 384 } },
        { "OK card size", 480, 180, { 256, 270, 480, 180 } },
        { "no width",       0, 100, { 176, 310, 640, 100 } },
        { "no height",    300,   0, { 346, 168, 300, 384 } },
        { "odd margins",  301, 201, { 345, 259, 301, 201 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        juce::Component parent;
        parent.setSize (992, 720);

        auto content = std::make_unique<juce::Component>();
        content->setSize (row.w, row.h);
        auto* card = content.get();

        Host host (std::move (content));
        parent.addAndMakeVisible (host);
        host.setBounds (parent.getLocalBounds());

        EXPECT_EQ (card->getBounds(), row.expected);
        EXPECT_EQ (card->getParentComponent(), &host);
        EXPECT_TRUE (card->isVisible());
    }
}

TEST (DialogHostLayout, ANewCardReplacesAndDeletesTheOldOne)
{
    Host host (std::make_unique<RecordingContent> (true));
    host.setSize (992, 720);

    juce::Component::SafePointer<juce::Component> first (host.getContent());
    host.setContent (std::make_unique<RecordingContent> (true, 480, 180));

    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (host.getNumChildComponents(), 1);
    EXPECT_EQ (host.getContent()->getBounds(), juce::Rectangle<int> (256, 270, 480, 180));
}

class DialogHostKeys : public ::testing::Test
{
protected:
    void show (std::unique_ptr<juce::Component> content)
    {
        card = content.get();
        host = std::make_unique<Host> (std::move (content));
        parent.addAndMakeVisible (*host);
        host->setBounds (parent.getLocalBounds());

        if (! parent.isOnDesktop())
            GuiTest::showOnDesktop (parent);

        host->grabKeyboardFocus();
        ASSERT_TRUE (host->hasKeyboardFocus (false));
    }

    KeyRecordingParent parent;
    std::unique_ptr<Host> host;
    juce::Component* card = nullptr;
};

TEST_F (DialogHostKeys, EscapeAndReturnReachTheCardShortcutLettersStopAndOtherKeysPassOn)
{
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    struct Row
    {
        const char* what;
        bool cardTakesReturn;
        juce::KeyPress key;
        bool used;
        std::vector<std::string> actions;
    };

    const std::vector<Row> rows {
        { "Escape",                         true,  juce::KeyPress (juce::KeyPress::escapeKey), true, { "escape" } },
        { "Return to a card that takes it", true,  juce::KeyPress (juce::KeyPress::returnKey), true, { "return" } },
        { "Return to a card that does not", false, juce::KeyPress (juce::KeyPress::returnKey), true, {} },
        { "Ctrl+Return always",             false, juce::KeyPress (juce::KeyPress::returnKey, ctrl, 0), true, { "return" } },
        { "g", true, letter ('g'), true, {} }, { "o", true, letter ('o'), true, {} },
        { "t", true, letter ('t'), true, {} }, { "i", true, letter ('i'), true, {} },
        { "m", true, letter ('m'), true, {} }, { "p", true, letter ('p'), true, {} },
        { "a", true, letter ('a'), true, {} }, { "c", true, letter ('c'), true, {} },
        { "s", true, letter ('s'), true, {} },
        { "T", true, letter ('T', shift), true, {} }, { "M", true, letter ('M', shift), true, {} },
        { "Ctrl+S", true, letter ('s', ctrl), true, {} },
        { "x passes on",      true, letter ('x'), false, {} },
        { "space passes on",  true, juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '), false, {} },
        { "arrow passes on",  true, juce::KeyPress (juce::KeyPress::leftKey), false, {} },
        { "Home passes on",   true, juce::KeyPress (juce::KeyPress::homeKey), false, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        host.reset();
        parent.keys.clear();

        auto content = std::make_unique<RecordingContent> (row.cardTakesReturn);
        auto* recording = content.get();
        show (std::move (content));

        EXPECT_EQ (GuiTest::pressKey (parent, row.key), row.used);
        EXPECT_EQ (recording->actions, row.actions);
        EXPECT_EQ (parent.keys.size(), row.used ? 0u : 1u) << "a used key must not reach the editor; another must";
    }
}

TEST_F (DialogHostKeys, ACardOfAnotherKindGetsNoKeysButTheShortcutsStillStop)
{
    show (std::make_unique<juce::Component>());

    EXPECT_TRUE (GuiTest::pressKey (parent, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (GuiTest::pressKey (parent, letter ('t')));
    EXPECT_FALSE (GuiTest::pressKey (parent, letter ('x')));
    EXPECT_EQ (parent.keys.size(), 1u);
}

TEST_F (DialogHostKeys, DimsEverythingAndAClickOnTheDimmedAreaDoesNothing)
{
    auto content = std::make_unique<RecordingContent> (true);
    auto* recording = content.get();
    show (std::move (content));

    int closes = 0;
    host->onClose = [&] { ++closes; };

    auto image = GuiTest::snapshot (parent);
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (20, 20), dimmedGrey, 2));
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (980, 700), dimmedGrey, 2));

    GuiTest::click (parent, { 20.0f, 20.0f });
    GuiTest::click (parent, { 900.0f, 650.0f }, { {}, juce::ModifierKeys::rightButtonModifier });
    GuiTest::pump (50);

    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (recording->actions.empty());
    EXPECT_TRUE (host->hasKeyboardFocus (false)) << "the host keeps the keys after a click on it";
}

TEST (DialogHost, ACloseRequestThatDeletesTheHostRunsFromALiveCopy)
{
    auto host = std::make_unique<Host>();
    int calls = 0;
    bool capturesAlive = false;

    host->onClose = [&, probe = CaptureProbe{}]
    {
        ++calls;
        host.reset();
        capturesAlive = probe.isLive();
    };

    host->requestClose();

    EXPECT_EQ (calls, 1);
    EXPECT_EQ (host, nullptr);
    EXPECT_TRUE (capturesAlive);

    Host quiet;
    quiet.requestClose(); // no handler: nothing
}

//==============================================================================
TEST (TunerCardPlaceholder, MuteFlipsAndReportsEachChange)
{
    KeyRecordingParent parent;
    TunerCardPlaceholder card;
    parent.addAndMakeVisible (card);
    card.setTopLeftPosition (192, 160);
    GuiTest::showOnDesktop (parent);

    std::vector<bool> reported;
    card.onMuteChanged = [&] (bool muted) { reported.push_back (muted); };

    EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (192, 160, 608, 400));

    auto& mute = card.getMuteButton();
    mute.setToggleState (true, juce::dontSendNotification);
    auto centre = parent.getLocalPoint (&mute, mute.getLocalBounds().getCentre()).toFloat();

    GuiTest::click (parent, centre);
    GuiTest::click (parent, centre);

    EXPECT_EQ (reported, (std::vector<bool> { false, true }));
    EXPECT_TRUE (mute.getToggleState());
    EXPECT_TRUE (card.getBounds().contains (parent.getLocalArea (&mute, mute.getLocalBounds())));
}

TEST (TunerCardPlaceholder, ACloseRequestThatDeletesTheCardRunsFromALiveCopy)
{
    auto card = std::make_unique<TunerCardPlaceholder>();
    bool capturesAlive = false;

    card->onCloseRequest = [&, probe = CaptureProbe{}]
    {
        card.reset();
        capturesAlive = probe.isLive();
    };

    card->requestClose();
    EXPECT_EQ (card, nullptr);
    EXPECT_TRUE (capturesAlive);
}
