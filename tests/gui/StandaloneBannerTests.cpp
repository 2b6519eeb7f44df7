// The standalone window's banner: what it shows for the mute and recording
// values from its first paint on, the danger fade of REC, the record dot, the
// saved notice, its layout and the clicks it reports.

#include "GuiTestSupport.h"

#include "standalone/HoverAnimator.h"
#include "standalone/StandaloneContent.h"
#include "standalone/StandalonePalette.h"

namespace
{
    using namespace juce::qorvane_standalone;
    using Banner = StandaloneContent::Banner;
    using GuiTest::coloursNear;

    // The banner is built over these two Values and follows changes to them. Tests change the mute
    // and recording state by assigning to the Values, and read back what a click set.
    class BannerTest : public ::testing::Test
    {
    protected:
        void make (bool muted, bool recordingNow = false)
        {
            mute = muted;
            recording = recordingNow;
            banner = std::make_unique<Banner> (mute, recording);
            window.setSize (992, 49);
            window.addAndMakeVisible (*banner);
            banner->setBounds (0, 0, 992, 49);
            GuiTest::showOnDesktop (window);
        }

        void TearDown() override
        {
            // The banner goes before the window leaves the desktop. TearDown can run twice, once
            // by hand between cases and once from the framework, and the second run does nothing
            // new.
            banner.reset();
            window.removeFromDesktop();
        }

        double dangerAlpha() const
        {
            // The value comes from a property on the REC button. It reads -1 when the property has
            // never been set.
            return (double) banner->getRecordButton().getProperties().getWithDefault (StandaloneProperties::dangerAlpha, -1.0);
        }

        // A point of the REC button's fill, clear of its text and dot.
        juce::Colour recFill()
        {
            auto& rec = banner->getRecordButton();
            // The layout test gives REC 112 by 32 pixels, so (96, 16) lies near its right end at
            // mid height.
            return GuiTest::snapshot (*banner).getPixelAt (rec.getX() + 96, rec.getY() + 16);
        }

        juce::Point<float> centreOf (juce::Component& c) const
        {
            return c.getBounds().getCentre().toFloat();
        }

        juce::Value mute, recording;
        juce::Component window;
        std::unique_ptr<Banner> banner;
    };

    juce::Colour overBanner (juce::Colour c)
    {
        // The colour is composited over the banner's background, which a translucent fill shows
        // as.
        return StandalonePalette::background.overlaidWith (c);
    }
}

TEST_F (BannerTest, StartsMutedWithWarningAndRecFadingOutOfDanger)
{
    make (true);

    EXPECT_EQ (banner->getMuteButton().getButtonText(), "MUTED");
    EXPECT_TRUE (banner->getMuteButton().getToggleState());
    EXPECT_FALSE (banner->getRecordButton().isEnabled());
    EXPECT_TRUE (banner->getMessageLabel().isVisible());
    EXPECT_EQ (banner->getMessageLabel().getText(), "Check your audio settings before unmuting.");
    EXPECT_TRUE (banner->isTimerRunning()) << "the danger fade of a muted start must run";

    // The danger alpha reaches 0 first, then the timer must stop. The settled fill is the button
    // colour at alpha 0x73 over the background.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return dangerAlpha() == 0.0; }, 10000));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! banner->isTimerRunning(); }, 10000));
    EXPECT_TRUE (coloursNear (recFill(), overBanner (StandalonePalette::button.withAlpha ((juce::uint8) 0x73)), 2));
}

TEST_F (BannerTest, StartsLiveWithRecEnabledInDanger)
{
    make (false);

    EXPECT_EQ (banner->getMuteButton().getButtonText(), "LIVE");
    EXPECT_FALSE (banner->getMuteButton().getToggleState());
    EXPECT_TRUE (banner->getRecordButton().isEnabled());
    EXPECT_EQ (banner->getRecordButton().getButtonText(), "REC");
    EXPECT_FALSE (banner->getMessageLabel().isVisible());
    EXPECT_TRUE (coloursNear (recFill(), StandalonePalette::danger, 2));
}

TEST_F (BannerTest, MuteClickSetsTheValueOrAsksTheOwner)
{
    make (true);

    // The banner sits at (0, 0) in the window, so the button's centre in banner coordinates is
    // also its centre in window coordinates. With no onMuteToggled set, the banner writes the
    // Value itself.
    GuiTest::click (window, centreOf (banner->getMuteButton()));
    EXPECT_FALSE ((bool) mute.getValue());
    // Value listeners are called back asynchronously: the warning goes last.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! banner->getMessageLabel().isVisible(); }));
    EXPECT_EQ (banner->getMuteButton().getButtonText(), "LIVE");
    EXPECT_TRUE (banner->getRecordButton().isEnabled());
    EXPECT_FALSE (banner->getMessageLabel().isVisible());
    // Once live, REC's danger alpha climbs back to 1.
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return dangerAlpha() == 1.0; }, 10000)) << "REC fades back into danger";

    std::vector<bool> requests;
    // Once an owner handler is set, the click passes the requested state (true, muted) to it
    // instead of writing the Value.
    banner->onMuteToggled = [&] (bool muted) { requests.push_back (muted); };
    GuiTest::click (window, centreOf (banner->getMuteButton()));

    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (requests[0]);
    EXPECT_FALSE ((bool) mute.getValue()) << "with an owner, the owner decides";
}

TEST_F (BannerTest, RecordingShowsStopBlinksTheDotAndLocksSettings)
{
    make (false);

    // Assigning the Value reaches the banner through an asynchronous listener, so the new state
    // must be waited for.
    recording = true;
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return banner->getRecordButton().getButtonText() == "STOP"; }));
    EXPECT_TRUE (banner->getRecordButton().getToggleState());
    EXPECT_FALSE (banner->getSettingsButton().isEnabled());
    EXPECT_TRUE (banner->isRecordDotOn());

    auto& rec = banner->getRecordButton();
    // (28, 16) inside REC is where the record dot is drawn; lit, it must be brighter than 0.8.
    const auto dotCentre = juce::Point<int> (rec.getX() + 28, rec.getY() + 16);
    EXPECT_GT (GuiTest::snapshot (*banner).getPixelAt (dotCentre.x, dotCentre.y).getBrightness(), 0.8f);

    // The dot blinks: it must go off and then come back on while recording lasts.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ! banner->isRecordDotOn(); }, 10000));
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return banner->isRecordDotOn(); }, 10000));

    recording = false;
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return banner->getRecordButton().getButtonText() == "REC"; }));
    EXPECT_FALSE (banner->isRecordDotOn());
    EXPECT_TRUE (banner->getSettingsButton().isEnabled());
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! banner->isTimerRunning(); }, 10000)) << "nothing animates any more";
    // After recording ends, the same spot must be dimmer than 0.7.
    EXPECT_LT (GuiTest::snapshot (*banner).getPixelAt (dotCentre.x, dotCentre.y).getBrightness(), 0.7f);
}

TEST_F (BannerTest, SavedNoticeFadesInHoldsAndGivesWayToWhatTheMuteSays)
{
    struct Case { const char* name; bool unmuteDuringNotice; bool warningAfterwards; };
    const Case cases[] = {
        { "muted throughout", false, true },
        { "unmuted during the notice", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        make (true);
        auto& label = banner->getMessageLabel();

        banner->showRecordingSaved (3);
        EXPECT_EQ (label.getText(), "Rec 3 DI + Amp saved successfully.");
        // The notice fades in, and it must reach full alpha before the mute change below.
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return label.getAlpha() == 1.0f; }, 10000));

        if (c.unmuteDuringNotice)
        {
            mute = false;
            ASSERT_TRUE (GuiTest::pumpUntil ([&] { return banner->getMuteButton().getButtonText() == "LIVE"; }));
        }

        EXPECT_EQ (label.getText(), "Rec 3 DI + Amp saved successfully.") << "the notice is not cut short";
        EXPECT_TRUE (label.isVisible());

        // This waits for the notice to end, either replaced by other text or hidden.
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return label.getText() != "Rec 3 DI + Amp saved successfully."
                                                      || ! label.isVisible(); }));
        GuiTest::pump (50);

        // Afterwards, a muted banner shows its warning again and a live banner shows nothing.
        EXPECT_EQ (label.isVisible(), c.warningAfterwards);

        if (c.warningAfterwards)
        {
            EXPECT_EQ (label.getText(), "Check your audio settings before unmuting.");
            EXPECT_EQ (label.getAlpha(), 1.0f);
        }

        // The case ends only once nothing animates, and TearDown is then called by hand so make
        // can build a fresh banner.
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! banner->isTimerRunning(); }, 10000));
        TearDown();
    }
}

TEST_F (BannerTest, LayoutCentresTheButtonsInTallerBanners)
{
    struct Case { int height, buttonY; };
    // The expected y values fit max(8, (height − 1 − 32) / 2) rounded down. A height of 70 gives
    // 37 / 2 = 18, and a height of 30 stays at 8.
    const Case cases[] = { { 49, 8 }, { 50, 8 }, { 70, 18 }, { 90, 28 }, { 30, 8 } };

    make (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        banner->setSize (992, c.height);

        // The x positions fill the 992-pixel width. Mute sits at 16; SETTINGS at 992 − 16 − 112 =
        // 864; REC 8 pixels before it at 744; the label between, from 136 to 736, is 600 wide.
        EXPECT_EQ (banner->getMuteButton().getBounds(), juce::Rectangle<int> (16, c.buttonY, 112, 32));
        EXPECT_EQ (banner->getSettingsButton().getBounds(), juce::Rectangle<int> (864, c.buttonY, 112, 32));
        EXPECT_EQ (banner->getRecordButton().getBounds(), juce::Rectangle<int> (744, c.buttonY, 112, 32));
        EXPECT_EQ (banner->getMessageLabel().getBounds(), juce::Rectangle<int> (136, c.buttonY, 600, 32));
    }

    // Too narrow for a message line: the label gets no width, never a negative one.
    banner->setSize (300, 49);
    // At width 300, the space between the mute button and REC would be negative, and the label's
    // width is held at 0.
    EXPECT_EQ (banner->getMessageLabel().getWidth(), 0);
}

TEST_F (BannerTest, RecAndSettingsClicksReachTheOwner)
{
    make (false);
    int records = 0, settings = 0;
    // The handlers only count calls, so each click must add exactly one.
    banner->onRecord = [&] { ++records; };
    banner->onSettings = [&] { ++settings; };

    GuiTest::click (window, centreOf (banner->getRecordButton()));
    GuiTest::click (window, centreOf (banner->getSettingsButton()));
    EXPECT_EQ (records, 1);
    EXPECT_EQ (settings, 1);

    mute = true;   // REC is disabled while muted
    // Disabling REC also goes through a Value listener, so it is awaited before the click that
    // must be ignored.
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ! banner->getRecordButton().isEnabled(); }));
    GuiTest::click (window, centreOf (banner->getRecordButton()));
    EXPECT_EQ (records, 1);
}

TEST_F (BannerTest, PaintsItsBackgroundAndBottomRule)
{
    make (false);
    auto image = GuiTest::snapshot (*banner);

    // y 44 is background. y 48 is the last row of the 49-pixel banner and carries the rule. (5,
    // 20) lies left of the mute button, which starts at x 16.
    EXPECT_TRUE (coloursNear (image.getPixelAt (500, 44), StandalonePalette::background));
    EXPECT_TRUE (coloursNear (image.getPixelAt (500, 48), StandalonePalette::button));
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 20), StandalonePalette::background));
}

TEST_F (BannerTest, DeviceProblemTakesTheMessageLineUntilItIsSolved)
{
    struct Case { const char* name; bool muted; bool visibleAfterwards; };
    const Case cases[] = { { "muted", true, true }, { "live", false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        make (c.muted);
        auto& label = banner->getMessageLabel();

        banner->setDeviceProblem (Banner::noDeviceWarning);
        // A device problem shows even on a live banner, which otherwise has no message.
        EXPECT_TRUE (label.isVisible());
        EXPECT_EQ (label.getText(), "No audio device could be opened. Choose one in SETTINGS.");

        // A saved notice still shows over it, and the problem comes back after.
        banner->showRecordingSaved (1);
        // The saved notice replaces the problem text at once.
        EXPECT_EQ (label.getText(), "Rec 1 DI + Amp saved successfully.");
        // When the notice's timer stops, the problem text must be back.
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return ! banner->isTimerRunning(); }));
        EXPECT_EQ (label.getText(), "No audio device could be opened. Choose one in SETTINGS.");

        // An empty problem clears it. What remains is the muted warning, or nothing when live.
        banner->setDeviceProblem ({});
        EXPECT_EQ (label.isVisible(), c.visibleAfterwards);

        if (c.muted)
            EXPECT_EQ (label.getText(), "Check your audio settings before unmuting.");

        TearDown();
    }
}

// A settings problem takes the line below a device problem and above the
// muted warning, in both mute states, until it is cleared.
TEST_F (BannerTest, SettingsProblemShowsBelowADeviceProblem)
{
    // Each case leaves the settings problem in place through the device problem, then clears both.
    struct Case { const char* name; bool muted; };
    const Case cases[] = { { "muted", true }, { "live", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        make (c.muted);
        auto& label = banner->getMessageLabel();

        banner->setSettingsProblem (Banner::settingsNotSavedWarning);
        EXPECT_TRUE (label.isVisible());
        EXPECT_EQ (label.getText(), "Settings could not be saved.");

        banner->setDeviceProblem (Banner::noDeviceWarning);
        EXPECT_EQ (label.getText(), "No audio device could be opened. Choose one in SETTINGS.");
        banner->setDeviceProblem ({});
        EXPECT_EQ (label.getText(), "Settings could not be saved.");

        // The notice builds its text from the file name it is given, shown in full, including the
        // added ".1".
        banner->setSettingsProblem (Banner::settingsSetAsideNotice ("QORVANE.settings.unreadable"));
        EXPECT_EQ (label.getText(), "Settings could not be read; kept as QORVANE.settings.unreadable.");

        banner->setSettingsProblem (Banner::settingsSetAsideNotice ("QORVANE.settings.unreadable.1"));
        EXPECT_EQ (label.getText(), "Settings could not be read; kept as QORVANE.settings.unreadable.1.");

        banner->setSettingsProblem (Banner::settingsLeftInPlaceWarning);
        EXPECT_EQ (label.getText(), "Settings could not be read and were left as they are; changes will not be saved.");

        banner->setSettingsProblem ({});
        // With both problems cleared, only a muted banner keeps the line, for its warning.
        EXPECT_EQ (label.isVisible(), c.muted);

        if (c.muted)
            EXPECT_EQ (label.getText(), "Check your audio settings before unmuting.");

        TearDown();
    }
}

// A click leaves the keys where they were: a Return held after clicking REC
// would otherwise start and stop a take at every repeat.
TEST_F (BannerTest, ClickedButtonsTakeNoFocusAndALaterReturnDoesNotPressThem)
{
    // find is a pointer to a Banner member function returning the button, so one loop body can
    // test every button.
    struct Row { const char* name; juce::TextButton& (Banner::*find)(); };
    const Row rows[] = {
        { "REC",        &Banner::getRecordButton },
        { "LIVE/MUTED", &Banner::getMuteButton },
        { "SETTINGS",   &Banner::getSettingsButton },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        make (false);

        // All three handlers feed one counter, so any press by any button counts.
        int presses = 0;
        banner->onRecord = [&presses] { ++presses; };
        banner->onSettings = [&presses] { ++presses; };
        banner->onMuteToggled = [&presses] (bool) { ++presses; };

        // This calls the member function for this row on the current banner.
        auto& button = ((*banner).*row.find)();
        GuiTest::click (*banner, centreOf (button));
        GuiTest::pump (30);
        ASSERT_EQ (presses, 1);
        // The false argument asks about the button alone, not any child of it.
        EXPECT_FALSE (button.hasKeyboardFocus (false));

        // Return goes to the banner. If the clicked button had focus, it would be pressed again
        // here.
        GuiTest::pressKey (*banner, juce::KeyPress (juce::KeyPress::returnKey));
        GuiTest::pump (30);
        EXPECT_EQ (presses, 1) << "Return pressed the button again";

        TearDown();
    }
}
