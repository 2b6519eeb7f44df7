// The editor's overlays: the click catcher, the dialog host and its keys, the
// tuner card's hooks and the info card on their own; then, in a real editor
// over a prepared processor, the tuner (engine, mute, every way of closing,
// teardown), the info card and the OK dialogs with their after-close guards.

#include "CaptureProbe.h"
#include "GuiTestSupport.h"

#include "editor/DialogHost.h"
#include "editor/EmbeddedFonts.h"
#include "editor/InfoCard.h"
#include "editor/OverlayClickCatcher.h"
#include "editor/Palette.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "views/TunerComponent.h"
#include "editor/VyrQorDialogCard.h"
#include "editor/VyrQorOkDialogContent.h"
#include "processor/QorvaneAudioProcessor.h"

// Tests the editor's overlays with GoogleTest, first each piece alone on a plain parent and then
// inside a real editor over a processor built by the plugin's factory function. The standalone
// tests drive a click catcher, a dialog host, a tuner card and an info card with synthetic clicks
// and key presses through the GuiTest helpers, and check layout, pixels, focus and callbacks. The
// editor tests prepare the processor, open the editor on the desktop and push sine blocks through
// processBlock, so muting can be checked sample by sample. Several tests make a callback delete
// its own owner and require that the probe in its captures is still live afterwards. Dialog tests
// pump the message loop, because closing and the OK callback finish only after messages run.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
    using Catcher = QorvaneAudioProcessorEditor::OverlayClickCatcher;
    using Host = QorvaneAudioProcessorEditor::DialogHost;

    // Fill of KeyRecordingParent; the catcher test needs exactly this value, with tolerance 0, at
    // its probe pixel.
    const juce::Colour parentGrey { 0xff808080 };
    const juce::Colour dimmedGrey { 0xff404040 };  // the grey under black at alpha 0x80

    using GuiTest::CaptureProbe;

    // A grey parent that notes every key that reaches it and uses none.
    class KeyRecordingParent : public juce::Component
    {
    public:
        // 992 by 720 is the size every parent here uses; the centring results in the layout tests
        // and the pixel probes near (980, 700) depend on it.
        KeyRecordingParent() { setSize (992, 720); }

        void paint (juce::Graphics& g) override { g.fillAll (parentGrey); }

        // Returning false reports the key as unused, so the key tests can compare keys.size() with
        // what the host used: a key that reaches this parent was not taken by the host.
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
        // The default is 300 by 200; passing 480 by 180 gives the OK card's size, which the host
        // centres at (256, 270) in 992 by 720.
        explicit RecordingContent (bool takesReturn, int w = 300, int h = 200) : takesReturn (takesReturn)
        {
            setSize (w, h);
        }

        // A card returning false gets no handleReturnKey call for a plain Return, yet the key
        // table still expects one for Ctrl+Return.
        bool acceptsReturnKey() const override { return takesReturn; }
        void handleReturnKey() override        { actions.push_back ("return"); }
        void handleEscapeKey() override        { actions.push_back ("escape"); }

        bool takesReturn;
        // The host's calls in order, compared whole against each row's expected list.
        std::vector<std::string> actions;
    };

    // The key code is the upper-case character and the text character is the one given. For
    // example letter ('t') has code 'T' and text 't', while letter ('T', shift) has code 'T', text
    // 'T' and shift, so the two forms differ only in modifiers and text.
    juce::KeyPress letter (char c, juce::ModifierKeys mods = {})
    {
        return juce::KeyPress ((int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c), mods, (juce::juce_wchar) c);
    }

    std::unique_ptr<QorvaneAudioProcessor> makeProcessor()
    {
        // The factory returns a plain AudioProcessor pointer; the cast takes it as this plugin's
        // processor, and the unique_ptr takes ownership.
        return std::unique_ptr<QorvaneAudioProcessor> (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
    }

    bool shortcutsEnabled (QorvaneAudioProcessor& processor)
    {
        // Reads the switch straight from the value tree state's properties; an absent property
        // counts as on, so a fresh processor reads as enabled.
        return (bool) processor.getValueTreeState().state.getProperty ("uiShortcutsEnabled", true);
    }

    // Records what the info card's links would open, instead of a browser.
    struct LinkRecorder
    {
        // The lambda captures this, so the destructor must reset the launcher before the recorder
        // goes; the links are caught only while a recorder lives.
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

    // Each mouse button gets a fresh parent and catcher, so the first row's deletion leaves
    // nothing behind for the second.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        KeyRecordingParent parent;
        std::unique_ptr<Catcher> catcher;
        int calls = 0;
        bool capturesAlive = false;

        // The callback removes and destroys the very catcher that calls it, then reads the probe
        // held in its captures; capturesAlive requires those captures to outlive the reset.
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

        // Each button must trigger the callback exactly once, and after it the unique_ptr must be
        // null.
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
    // The child holds the keys before the click, so the check after it shows the catcher neither
    // took them nor handed them to the focusable parent.
    focused.grabKeyboardFocus();
    ASSERT_TRUE (focused.hasKeyboardFocus (false));

    GuiTest::click (parent, { 300.0f, 300.0f });
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (focused.hasKeyboardFocus (false)) << "a click on the catcher must not move the keys away";

    // With tolerance 0 the pixel under the catcher must be exactly the parent's fill, so the
    // catcher paints nothing at all.
    EXPECT_TRUE (GuiTest::coloursNear (GuiTest::snapshot (parent).getPixelAt (300, 300), parentGrey, 0));
}

//==============================================================================
TEST (DialogHostLayout, ACardKeepsItsSizeCentredAndACardWithoutOneGets640By384)
{
    // A zero width becomes 640 and a zero height 384, then the card is centred with margins
    // rounded down. For example 0 by 0 lands at ((992 - 640) / 2, (720 - 384) / 2) = (176, 168),
    // and 301 by 201 at (345, 259), since 691 / 2 and 519 / 2 round down.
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

        // The host takes the content; card stays a raw pointer that is valid only while host lives
        // in this iteration.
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

    // SafePointer turns null once the first card is deleted, which is how the test sees that
    // setContent destroys the old card.
    juce::Component::SafePointer<juce::Component> first (host.getContent());
    host.setContent (std::make_unique<RecordingContent> (true, 480, 180));

    EXPECT_EQ (first, nullptr);
    // Only the new card is a child, and setContent lays it out at its centred place without a new
    // setBounds call.
    EXPECT_EQ (host.getNumChildComponents(), 1);
    EXPECT_EQ (host.getContent()->getBounds(), juce::Rectangle<int> (256, 270, 480, 180));
}

class DialogHostKeys : public ::testing::Test
{
protected:
    // The parent goes onto the desktop only the first time, since show runs once per table row
    // with the same parent.
    void show (std::unique_ptr<juce::Component> content)
    {
        card = content.get();
        host = std::make_unique<Host> (std::move (content));
        parent.addAndMakeVisible (*host);
        host->setBounds (parent.getLocalBounds());

        if (! parent.isOnDesktop())
            GuiTest::showOnDesktop (parent);

        // Keys are delivered to the host first; the expectation that unused keys land in
        // parent.keys relies on the host holding the focus.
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

    // Escape and Return go to the card; the listed letters, shifted T and M, and Ctrl+S are
    // swallowed with no card call; x, space, an arrow and Home are not used and must reach the
    // parent.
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
        // The previous row's host is destroyed before the record is cleared, so each row starts
        // with one host and no keys.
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
    // A plain Component is not modal content, so the host has no card to call: Escape and t are
    // still used, and only x reaches the parent, hence one recorded key.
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

    // Both corners lie outside the centred 300 by 200 card and must show the parent's grey under
    // the host's dim, within 2.
    auto image = GuiTest::snapshot (parent);
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (20, 20), dimmedGrey, 2));
    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (980, 700), dimmedGrey, 2));

    // A left and a right click on the dimmed area, then a pump, so any posted work would have run
    // before the checks.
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

    // The handler deletes the host that invoked it; the probe in its captures must still be live
    // afterwards.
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
TEST (TunerCard, MuteFlipsAndReportsEachChange)
{
    KeyRecordingParent parent;
    // An empty reading source and an empty close callback; the card sets its own 608 by 400 size,
    // which setTopLeftPosition leaves intact.
    TunerComponent card ({}, {});
    parent.addAndMakeVisible (card);
    card.setTopLeftPosition (192, 160);
    GuiTest::showOnDesktop (parent);

    std::vector<bool> reported;
    card.muteCallback = [&] (bool muted) { reported.push_back (muted); };

    // (192, 160) centres 608 by 400 in 992 by 720: (992 - 608) / 2 = 192 and (720 - 400) / 2 =
    // 160, the place the editor uses later.
    EXPECT_EQ (card.getBounds(), juce::Rectangle<int> (192, 160, 608, 400));

    auto& mute = card.getMuteButton();
    // Muted without notification, so only the clicks are reported: the first reports false, the
    // second true, leaving the switch muted.
    mute.setToggleState (true, juce::dontSendNotification);
    auto centre = parent.getLocalPoint (&mute, mute.getLocalBounds().getCentre()).toFloat();

    GuiTest::click (parent, centre);
    GuiTest::click (parent, centre);

    EXPECT_EQ (reported, (std::vector<bool> { false, true }));
    EXPECT_TRUE (mute.getToggleState());
    EXPECT_TRUE (card.getBounds().contains (parent.getLocalArea (&mute, mute.getLocalBounds())));
}

TEST (TunerCard, ACloseRequestThatDeletesTheCardRunsFromALiveCopy)
{
    std::unique_ptr<TunerComponent> card;
    bool capturesAlive = false;

    // The second argument is the close callback; it deletes the card during requestClose, and the
    // probe must survive that.
    card = std::make_unique<TunerComponent> (std::function<TunerComponent::Reading()>(),
                                             [&, probe = CaptureProbe{}]
                                             {
                                                 card.reset();
                                                 capturesAlive = probe.isLive();
                                             });

    card->requestClose();
    EXPECT_EQ (card, nullptr);
    EXPECT_TRUE (capturesAlive);
}

//==============================================================================
class InfoCardAlone : public ::testing::Test
{
protected:
    // The card was built in the member initialisers from processor, which is declared earlier and
    // so exists by then; SetUp only parents and shows it.
    void SetUp() override
    {
        parent.addAndMakeVisible (*card);
        GuiTest::showOnDesktop (parent);
        GuiTest::hoverAway (parent);
    }

    void reopen()
    {
        // The new card is built before the assignment releases the old one; it reads the same
        // processor, so it must show the state the old card stored.
        card = std::make_unique<InfoCard> (*processor);
        parent.addAndMakeVisible (*card);
    }

    juce::Colour shortcutsFill()
    {
        GuiTest::pump (400); // past the click flash
        // (62, 248) lies inside the SHORTCUTS button at (56, 232, 128, 32), near its left edge.
        return GuiTest::snapshot (parent).getPixelAt (62, 248);
    }

    // Declaration order sets lifetimes: destruction runs links, card, parent, processor, so the
    // launcher is reset first and the card goes before the processor it refers to.
    std::unique_ptr<QorvaneAudioProcessor> processor = makeProcessor();
    KeyRecordingParent parent;
    std::unique_ptr<InfoCard> card = std::make_unique<InfoCard> (*processor);
    LinkRecorder links;
};

TEST_F (InfoCardAlone, ButtonsAndVersionLineSitWhereTheyBelong)
{
    // The card sits at its parent's origin, so card and parent coordinates coincide in this
    // fixture's clicks.
    EXPECT_EQ (card->getBounds(), juce::Rectangle<int> (0, 0, 240, 312));

    struct Row { juce::Button* button; const char* name; juce::Rectangle<int> bounds; };
    // Name and text of each button are the same upper-case label, and the three sit in a column 40
    // pixels apart from y = 152.
    const Row rows[] = {
        { &card->getManualButton(),    "MANUAL",    { 56, 152, 128, 32 } },
        { &card->getWebsiteButton(),   "WEBSITE",   { 56, 192, 128, 32 } },
        { &card->getShortcutsButton(), "SHORTCUTS", { 56, 232, 128, 32 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.button->getName(), row.name);
        EXPECT_EQ (row.button->getButtonText(), row.name);
        EXPECT_EQ (row.button->getBounds(), row.bounds);
        EXPECT_TRUE (row.button->isShowing());
    }

    const auto& version = card->getVersionLabel();
    EXPECT_EQ (version.getBounds(), juce::Rectangle<int> (16, 272, 208, 24));
    EXPECT_TRUE (version.isShowing());
    EXPECT_EQ (version.getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (version.findColour (juce::Label::textColourId), juce::Colour (0xffd368ac));
    EXPECT_FLOAT_EQ (version.getFont().getHeight(), 16.0f);
    // The label must hold the exact embedded typeface object, compared by pointer.
    EXPECT_EQ (version.getFont().getTypefacePtr().get(), getMontserratBoldTypeface().get());
}

TEST_F (InfoCardAlone, VersionLineCarriesTheBuildVersionAndMarksAMissingTypeface)
{
    // The version number comes from the build; passing true, for a missing typeface, appends an
    // asterisk.
    EXPECT_EQ (InfoCard::makeVersionText (false), "QORVANE v1.2.3");
    EXPECT_EQ (InfoCard::makeVersionText (true), "QORVANE v1.2.3*");

    // The four typefaces are embedded and load here.
    EXPECT_EQ (card->getVersionLabel().getText(), "QORVANE v1.2.3");
}

TEST_F (InfoCardAlone, ShortcutsFlipsTheSwitchLightsAtOnceAndANewCardShowsTheStoredState)
{
    const juce::Colour lit { 0xffd368ac };
    // A fresh processor has shortcuts on, the button's shortcutLit property agrees, and its fill
    // reads as lit.
    ASSERT_TRUE (shortcutsEnabled (*processor));
    EXPECT_TRUE ((bool) card->getShortcutsButton().getProperties()["shortcutLit"]);
    EXPECT_TRUE (GuiTest::coloursNear (shortcutsFill(), lit));

    // (120, 248) is the centre of SHORTCUTS, (56 + 64, 232 + 16); one click stores the switch off
    // and unlights the button at once.
    GuiTest::click (parent, { 120.0f, 248.0f });
    EXPECT_FALSE (shortcutsEnabled (*processor));
    EXPECT_FALSE ((bool) card->getShortcutsButton().getProperties()["shortcutLit"]);
    EXPECT_TRUE (GuiTest::coloursNear (shortcutsFill(), Palette::field));

    reopen();
    EXPECT_TRUE (GuiTest::coloursNear (shortcutsFill(), Palette::field)) << "a new card shows the stored switch";

    // A click on the reopened card turns the switch back on; no click here may open a link.
    GuiTest::click (parent, { 120.0f, 248.0f });
    EXPECT_TRUE (shortcutsEnabled (*processor));
    EXPECT_TRUE (GuiTest::coloursNear (shortcutsFill(), lit));
    EXPECT_TRUE (links.opened.isEmpty());
}

TEST_F (InfoCardAlone, ManualAndWebsiteOpenTheirAddressesThroughTheLauncher)
{
    // (120, 168) and (120, 208) are the MANUAL and WEBSITE centres, recorded in click order.
    GuiTest::click (parent, { 120.0f, 168.0f });
    GuiTest::click (parent, { 120.0f, 208.0f });
    GuiTest::click (parent, { 120.0f, 100.0f }); // the card itself: nothing

    EXPECT_EQ (links.opened, juce::StringArray ({ "https://vyrnox.com/qorvane/manual", "https://vyrnox.com" }));
    // Neither link click may change the shortcut switch.
    EXPECT_TRUE (shortcutsEnabled (*processor));
}

//==============================================================================
// A real editor over a processor prepared at 48 kHz in blocks of 256, fed with
// a sine on the test's thread as a host's audio thread would feed it.
class EditorOverlays : public ::testing::Test
{
protected:
    // samplesIn30ms is 0.03 × 48000 = 1440 samples, a little under six 256-sample blocks.
    static constexpr int blockSize = 256;
    static constexpr int samplesIn30ms = 1440;

    void SetUp() override
    {
        processor->prepareToPlay (48000.0, blockSize);
        openEditor();
    }

    void TearDown() override
    {
        // The editor goes before releaseResources, so its teardown runs against a still prepared
        // processor.
        editor.reset();
        processor->releaseResources();
    }

    void openEditor()
    {
        // Assigning a new editor replaces any previous one; the mute test uses this to get a fresh
        // editor over the same processor.
        editor = std::make_unique<QorvaneAudioProcessorEditor> (*processor);
        GuiTest::showOnDesktop (*editor);
        GuiTest::hoverAway (*editor);
        GuiTest::takeKeyboardFocus (*editor);
    }

    // The output of that many blocks of a 220 Hz sine, left channel.
    std::vector<float> play (int blocks)
    {
        // One stereo buffer is refilled and processed in place each block, and out collects the
        // processed left channel.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;

        for (int b = 0; b < blocks; ++b)
        {
            // Both channels get the same 220 Hz sine of amplitude 0.5; position carries the phase
            // across blocks and calls, so consecutive plays join without a jump.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0
                                                                      * (double) (position + i) / 48000.0));
            position += blockSize;
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }

        return out;
    }

    static float peak (const std::vector<float>& samples, size_t from = 0)
    {
        float p = 0.0f;

        for (auto i = from; i < samples.size(); ++i)
            p = std::max (p, std::abs (samples[i]));

        return p;
    }

    // Silent from 30 ms after the first block on, to the last bit.
    ::testing::AssertionResult silentAfterTheRamp (const std::vector<float>& samples)
    {
        // The comparison is exact, not a threshold: every sample from index 1440 of this call's
        // output on must be zero. With 12 blocks that is samples 1440 to 3071.
        for (size_t i = samplesIn30ms; i < samples.size(); ++i)
            if (samples[i] != 0.0f)
                return ::testing::AssertionFailure() << "sample " << i << " is " << samples[i];

        return ::testing::AssertionSuccess();
    }

    // Plays 12 blocks (3072 samples, 64 ms) first, then requires the next 4 blocks to peak above
    // 0.02; the input peaks at 0.5.
    bool sounds() { play (12); return peak (play (4)) > 0.02f; }

    void click (juce::Point<int> p, GuiTest::Mouse m = {}) { GuiTest::click (*editor, p.toFloat(), m); }
    bool press (const juce::KeyPress& key)                 { return GuiTest::pressKey (*editor, key); }

    // Fixed editor coordinates of the TUNER and info buttons.
    juce::Point<int> tunerButtonCentre() const { return { 756, 108 }; }
    juce::Point<int> infoButtonCentre() const  { return { 780, 54 }; }

    juce::Point<int> muteCentre()
    {
        auto& mute = editor->getTunerCard()->getMuteButton();
        // getTunerCard is dereferenced, so the tuner must be open when this is called.
        return editor->getLocalPoint (&mute, mute.getLocalBounds().getCentre());
    }

    // An open dialog's OK button, in editor coordinates.
    juce::Point<int> okCentre()
    {
        auto* card = editor->getTopDialog()->getContent();
        // The card's horizontal middle and 44 - 16 = 28 pixels above its bottom. For the 480 by
        // 180 OK card at (256, 270) that is (240, 152) in the card and (496, 422) in the editor.
        return editor->getLocalPoint (card, juce::Point<int> (card->getWidth() / 2, card->getHeight() - 44 + 16));
    }

    bool waitForDialogs (int count)
    {
        // Pumps messages until the count matches; counts are waited for rather than read at once,
        // because closing completes only after messages run.
        return GuiTest::pumpUntil ([&] { return editor->getNumOpenDialogs() == count; });
    }

    std::unique_ptr<QorvaneAudioProcessor> processor = makeProcessor();
    std::unique_ptr<QorvaneAudioProcessorEditor> editor;
    // Index of the next generated sample, shared by every play call in one test.
    juce::int64 position = 0;
};

TEST_F (EditorOverlays, TheTunerOpensInTheMiddleRunsItsEngineAndMutesTheOutputExactly)
{
    // The unmuted path must sound before the tuner opens, or the silence check below would prove
    // nothing.
    ASSERT_TRUE (sounds());
    EXPECT_FALSE (processor->isTunerRunning());

    click (tunerButtonCentre());

    ASSERT_TRUE (editor->isTunerOpen());
    // Centred like the standalone card, at (192, 160).
    EXPECT_EQ (editor->getTunerCard()->getBounds(), juce::Rectangle<int> (192, 160, 608, 400));
    EXPECT_TRUE (processor->isTunerRunning());
    EXPECT_TRUE (editor->getTunerButton().getToggleState());
    EXPECT_TRUE (editor->getTunerCard()->getMuteButton().getToggleState()) << "a new editor's tuner mutes";
    // The editor, not the card, keeps the keys after the click.
    EXPECT_TRUE (editor->hasKeyboardFocus (false));

    // 30 blocks are 7680 samples; everything from 1440 on must be exactly zero.
    EXPECT_TRUE (silentAfterTheRamp (play (30)));
}

TEST_F (EditorOverlays, EveryWayOfClosingTheTunerStopsItAndRestoresTheSound)
{
    struct Row { const char* what; std::function<void()> close; };
    // Each row opens the tuner with t, checks the mute, closes by its own route and checks that
    // all is back, so the next row starts from a closed tuner.
    const Row rows[] = {
        { "the TUNER button's place",  [&] { click (tunerButtonCentre()); } },
        { "the t key",                 [&] { EXPECT_TRUE (press (letter ('t'))); } },
        { "the T key",                 [&] { EXPECT_TRUE (press (letter ('T', juce::ModifierKeys::shiftModifier))); } },
        { "a click outside the card",  [&] { click ({ 60, 650 }); } },
        { "a right-click outside it",  [&] { click ({ 900, 600 }, { {}, juce::ModifierKeys::rightButtonModifier }); } },
        { "the card's close request",  [&] { editor->getTunerCard()->requestClose(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        EXPECT_TRUE (press (letter ('t')));
        ASSERT_TRUE (editor->isTunerOpen());
        EXPECT_TRUE (silentAfterTheRamp (play (12)));

        row.close();

        EXPECT_FALSE (editor->isTunerOpen());
        EXPECT_FALSE (processor->isTunerRunning());
        EXPECT_FALSE (processor->muteWhileTuning.load());
        EXPECT_FALSE (editor->getTunerButton().getToggleState());
        // Sound must return at once after closing; sounds() plays 16 more blocks.
        EXPECT_TRUE (sounds());
    }
}

TEST_F (EditorOverlays, TheMuteSwitchIsKeptBetweenOpeningsButNotByANewEditor)
{
    // On a fresh editor the tuner opens muted, so this click unmutes, and the processor's flag
    // follows at once.
    click (tunerButtonCentre());
    click (muteCentre());
    EXPECT_FALSE (processor->muteWhileTuning.load());
    EXPECT_TRUE (sounds()) << "the tuner runs without muting";

    // (60, 650) is outside the card, so the click closes the tuner.
    click ({ 60, 650 });
    click (tunerButtonCentre());
    ASSERT_TRUE (editor->isTunerOpen());
    // The reopened card shows the unmuted state this editor kept.
    EXPECT_FALSE (editor->getTunerCard()->getMuteButton().getToggleState());
    EXPECT_FALSE (processor->muteWhileTuning.load());
    EXPECT_TRUE (sounds());

    // Muting again must silence the output after the ramp.
    click (muteCentre());
    EXPECT_TRUE (processor->muteWhileTuning.load());
    EXPECT_TRUE (silentAfterTheRamp (play (12)));
    click ({ 60, 650 });

    // Unmuted again in this editor, then a new editor: its tuner mutes.
    press (letter ('t'));
    click (muteCentre());
    press (letter ('t'));

    // A new editor over the same processor: its tuner starts muted again, so the switch is kept by
    // the editor and the processor's flag follows it.
    openEditor();
    press (letter ('t'));
    ASSERT_TRUE (editor->isTunerOpen());
    EXPECT_TRUE (editor->getTunerCard()->getMuteButton().getToggleState());
    EXPECT_TRUE (processor->muteWhileTuning.load());
}

TEST_F (EditorOverlays, DeletingTheEditorWithTheTunerOpenStopsTheTunerAndUnmutes)
{
    press (letter ('t'));
    ASSERT_TRUE (processor->isTunerRunning());
    EXPECT_TRUE (silentAfterTheRamp (play (12)));

    // Destroying the editor with the tuner open must itself stop the engine and clear the mute.
    editor.reset();

    EXPECT_FALSE (processor->isTunerRunning());
    EXPECT_FALSE (processor->muteWhileTuning.load());
    EXPECT_TRUE (sounds());
}

//==============================================================================
TEST_F (EditorOverlays, TheInfoCardOpensUnderTheInfoButtonWithTheVersionAndClosesOnAnOutsideClick)
{
    click (infoButtonCentre());

    ASSERT_TRUE (editor->isInfoCardOpen());
    auto* card = editor->getInfoCard();
    // Adding the card's local button centres to (660, 77) gives the editor clicks used below, e.g.
    // MANUAL at (660 + 120, 77 + 168) = (780, 245).
    EXPECT_EQ (card->getBounds(), juce::Rectangle<int> (660, 77, 240, 312));
    EXPECT_EQ (card->getVersionLabel().getText(), "QORVANE v1.2.3");
    EXPECT_TRUE (card->isShowing());

    click ({ 780, 200 }); // on the card: stays open
    EXPECT_TRUE (editor->isInfoCardOpen());

    click (infoButtonCentre()); // the button lies under the catcher now
    EXPECT_FALSE (editor->isInfoCardOpen());

    click (infoButtonCentre());
    ASSERT_TRUE (editor->isInfoCardOpen());
    // Any outside click closes the card too.
    click ({ 100, 600 });
    EXPECT_FALSE (editor->isInfoCardOpen());
}

TEST_F (EditorOverlays, OnlyOneOverlayAtATime)
{
    click (infoButtonCentre());
    ASSERT_TRUE (editor->isInfoCardOpen());

    // t while the info card is open switches overlays: the card closes and the tuner opens with
    // its engine.
    EXPECT_TRUE (press (letter ('t')));
    EXPECT_FALSE (editor->isInfoCardOpen());
    EXPECT_TRUE (editor->isTunerOpen());
    EXPECT_TRUE (processor->isTunerRunning());

    // Opening the info card by call closes the tuner and clears its mute.
    editor->toggleInfoCard();
    EXPECT_TRUE (editor->isInfoCardOpen());
    EXPECT_FALSE (editor->isTunerOpen());
    EXPECT_FALSE (processor->isTunerRunning());
    EXPECT_FALSE (processor->muteWhileTuning.load());

    // One catcher, one card: a click outside closes everything at once.
    click ({ 100, 600 });
    EXPECT_FALSE (editor->isInfoCardOpen());
    EXPECT_FALSE (editor->isTunerOpen());
}

TEST_F (EditorOverlays, TheShortcutsButtonTurnsTheSwitchableKeysOffAndOn)
{
    LinkRecorder links;
    // Tab 1 is the start tab; c moves to tab 2 only while shortcuts are on.
    ASSERT_EQ (editor->getCurrentTab(), 1);

    click (infoButtonCentre());
    click ({ 780, 325 }); // SHORTCUTS
    EXPECT_FALSE (shortcutsEnabled (*processor));
    click ({ 100, 600 });

    // With shortcuts off, c is not used and the tab stays.
    EXPECT_FALSE (press (letter ('c')));
    EXPECT_EQ (editor->getCurrentTab(), 1);

    click (infoButtonCentre());
    // The reopened card shows the stored off state.
    EXPECT_FALSE ((bool) editor->getInfoCard()->getShortcutsButton().getProperties()["shortcutLit"]);
    click ({ 780, 325 });
    EXPECT_TRUE (shortcutsEnabled (*processor));
    click ({ 100, 600 });

    EXPECT_TRUE (press (letter ('c')));
    EXPECT_EQ (editor->getCurrentTab(), 2);
    EXPECT_TRUE (links.opened.isEmpty());
}

TEST_F (EditorOverlays, ManualAndWebsiteReachTheLauncher)
{
    LinkRecorder links;
    click (infoButtonCentre());
    click ({ 780, 245 }); // MANUAL
    click ({ 780, 285 }); // WEBSITE

    // The editor clicks must open the card's two address constants, in click order.
    EXPECT_EQ (links.opened, juce::StringArray ({ InfoCard::manualAddress, InfoCard::websiteAddress }));
    EXPECT_TRUE (editor->isInfoCardOpen()) << "the links leave the card open";
}

//==============================================================================
TEST_F (EditorOverlays, AnOkDialogDimsTheEditorAndIgnoresClicksOnTheDimmedArea)
{
    // Each probe must be bright enough before the dialog for darkening toward black to be
    // measurable.
    const juce::Point<int> probes[] = { { 30, 30 }, { 500, 100 }, { 300, 130 } };
    auto before = GuiTest::snapshot (*editor);

    int oks = 0;
    editor->showOkDialog ("User IRs", "The file could not be read.", [&] { ++oks; });
    ASSERT_EQ (editor->getNumOpenDialogs(), 1);
    // The host covers the whole editor and the card sits centred at (256, 270), as in the layout
    // table.
    EXPECT_EQ (editor->getTopDialog()->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->getTopDialog()->getContent()->getBounds(), juce::Rectangle<int> (256, 270, 480, 180));
    EXPECT_TRUE (editor->getTopDialog()->hasKeyboardFocus (true));

    auto after = GuiTest::snapshot (*editor);

    for (auto p : probes)
    {
        SCOPED_TRACE (p.toString());
        auto was = before.getPixelAt (p.x, p.y);
        EXPECT_GT (was.getPerceivedBrightness(), 0.04f) << "the probe must see something to dim";
        // After must equal before blended 128/255 toward black, within 3; a near-black before
        // pixel would pass trivially, hence the 0.04 floor.
        EXPECT_TRUE (GuiTest::coloursNear (after.getPixelAt (p.x, p.y), was.interpolatedWith (juce::Colours::black, 128.0f / 255.0f), 3));
    }

    // Clicks on the dim area and where the TUNER and info buttons lie must reach nothing under the
    // dialog; the pump lets any posted work run first.
    click ({ 100, 600 });
    click (tunerButtonCentre());
    click (infoButtonCentre());
    GuiTest::pump (100);

    EXPECT_EQ (editor->getNumOpenDialogs(), 1);
    EXPECT_EQ (oks, 0);
    EXPECT_FALSE (editor->isTunerOpen());
    EXPECT_FALSE (editor->isInfoCardOpen());
}

TEST_F (EditorOverlays, NoShortcutActsUnderADialogAndOtherKeysPassOn)
{
    editor->showOkDialog ("Title", "Message", {});

    // Every listed letter is used by the dialog, yet none may act, as the checks below show.
    for (auto c : { 'c', 'p', 's', 't', 'g', 'm', 'T' })
        EXPECT_TRUE (press (letter (c))) << c;

    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_FALSE (press (letter ('x')));

    EXPECT_EQ (editor->getCurrentTab(), 1);
    EXPECT_FALSE (editor->isTunerOpen());
    EXPECT_FALSE (editor->isDevPanelToggled());
    EXPECT_EQ (editor->getNumOpenDialogs(), 1);
}

TEST_F (EditorOverlays, EscapeClosesOnlyTheNewestDialogAndTheFocusComesBack)
{
    std::vector<std::string> oks;
    editor->showOkDialog ("First", "One", [&] { oks.push_back ("first"); });
    // Tracks the first host so the test can see it survive the first Escape.
    juce::Component::SafePointer<juce::Component> first (editor->getTopDialog());
    editor->showOkDialog ("Second", "Two", [&] { oks.push_back ("second"); });

    ASSERT_EQ (editor->getNumOpenDialogs(), 2);
    // The newest dialog is the editor's last child, so it is in front.
    EXPECT_EQ (editor->getChildren().getLast(), editor->getTopDialog()) << "the newest is on top";

    // Escape reaches only the newest dialog; its OK callback runs, and the older dialog gets the
    // keys.
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitForDialogs (1));
    GuiTest::pump (50);
    EXPECT_EQ (editor->getTopDialog(), first.getComponent());
    EXPECT_EQ (oks, (std::vector<std::string> { "second" }));
    EXPECT_TRUE (first->hasKeyboardFocus (true)) << "the remaining dialog takes the keys";

    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitForDialogs (0));
    GuiTest::pump (50);
    EXPECT_EQ (oks, (std::vector<std::string> { "second", "first" }));
    // With no dialogs left the editor has the keys and the shortcuts act again.
    EXPECT_TRUE (editor->hasKeyboardFocus (false));

    EXPECT_TRUE (press (letter ('c')));
    EXPECT_EQ (editor->getCurrentTab(), 2) << "the shortcuts work again";
}

TEST_F (EditorOverlays, OkRunsOnceAfterItsDialogHasGoneAndMayOpenANewOne)
{
    int oks = 0;
    bool goneFirst = false;

    // The OK callback records whether its dialog had already gone with the editor holding the
    // keys, then opens another dialog from inside itself.
    editor->showOkDialog ("First", "One", [&]
    {
        ++oks;
        goneFirst = editor->getNumOpenDialogs() == 0 && editor->hasKeyboardFocus (false);
        editor->showOkDialog ("Second", "Two", {});
    });

    juce::Component::SafePointer<juce::Component> first (editor->getTopDialog());

    // Two Returns and a click on OK all aim at the first dialog; only one may count.
    press (juce::KeyPress (juce::KeyPress::returnKey));
    press (juce::KeyPress (juce::KeyPress::returnKey));
    click (okCentre());

    // OK runs later, so the test pumps until it has run, then pumps more to catch any late second
    // run.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return oks > 0; }));
    GuiTest::pump (100);

    EXPECT_EQ (oks, 1);
    EXPECT_TRUE (goneFirst);
    EXPECT_EQ (first, nullptr);
    ASSERT_EQ (editor->getNumOpenDialogs(), 1);
    // The dialog opened by the callback takes the keys.
    EXPECT_TRUE (editor->getTopDialog()->hasKeyboardFocus (true));

    press (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (waitForDialogs (0));
}

TEST_F (EditorOverlays, AnAfterCloseCallForAGoneDialogOrEditorDoesNothing)
{
    int oks = 0;

    // The dialog closed by other means between the OK press and its message:
    // the message must neither run OK nor close the dialog opened since.
    editor->showOkDialog ("First", "One", [&] { ++oks; });
    // The click starts OK's delayed handling; closing the dialog directly and opening a new one
    // before any pump leaves that message aimed at a dialog that is gone.
    click (okCentre());
    editor->closeDialog (editor->getTopDialog());
    editor->showOkDialog ("Second", "Two", [&] { ++oks; });
    GuiTest::pump (150);

    EXPECT_EQ (oks, 0);
    EXPECT_EQ (editor->getNumOpenDialogs(), 1);

    // The editor deleted between the press and the message.
    click (okCentre());
    // Destroying the editor before pumping leaves the second OK's message with no editor; it must
    // do nothing.
    editor.reset();
    GuiTest::pump (150);

    EXPECT_EQ (oks, 0);
}

TEST_F (EditorOverlays, ClosingADialogThatIsNoLongerOpenOnlyRefocuses)
{
    editor->showOkDialog ("Title", "Message", {});
    auto* host = editor->getTopDialog();
    editor->closeDialog (host);
    EXPECT_EQ (editor->getNumOpenDialogs(), 0);

    editor->closeDialog (host); // already gone: compared, never touched
    editor->closeDialog (nullptr);
    // Every call, even with null, ends with the editor holding the keys.
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
}

TEST_F (EditorOverlays, DialogsStayInFrontOfTheOverlaysAndKeepTheKeys)
{
    editor->showOkDialog ("Title", "Message", {});
    auto* host = editor->getTopDialog();

    // Opening an overlay under an open dialog must not raise it above the dialog.
    editor->toggleTuner();
    ASSERT_TRUE (editor->isTunerOpen());
    EXPECT_EQ (editor->getChildren().getLast(), host);
    EXPECT_TRUE (host->hasKeyboardFocus (true)) << "opening the tuner must not take the keys from the dialog";

    // Toggling the info card while the tuner is open switches to the card, still behind the
    // dialog.
    editor->toggleInfoCard();
    EXPECT_EQ (editor->getChildren().getLast(), host);

    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (waitForDialogs (0));
    // Closing the dialog leaves the info card that was opened under it.
    EXPECT_TRUE (editor->isInfoCardOpen());
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
}
