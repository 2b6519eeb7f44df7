// The real standalone program, started from the build as a user starts it: on
// the test's private X server (or on none), with a JACK server of its own and
// a home of its own. Windows are found, moved, read and closed through Xlib,
// as a window manager would; clicks go through xdotool; the program quits by
// SIGINT, SIGTERM or a WM_DELETE_WINDOW message.

#include "StandaloneTestSupport.h"

#include "RawNames.h"
#include "processor/PresetFileReader.h"
#include "processor/ShallowXml.h"
#include "standalone/SettingsSaver.h"
#include "standalone/StandaloneContent.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <optional>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace StandaloneTest;
    using namespace juce::qorvane_standalone;

    //==============================================================================
    // Xlib, loaded at run time (the test executable does not link it): a
    // connection of our own to the test's X server.
    class XClient
    {
    public:
        XClient()
        {
            library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);

            if (library == nullptr)
                return;

            load (openDisplay, "XOpenDisplay");
            load (closeDisplay, "XCloseDisplay");
            load (internAtom, "XInternAtom");
            load (queryTree, "XQueryTree");
            load (getWMName, "XGetWMName");
            load (xfree, "XFree");
            load (getAttributes, "XGetWindowAttributes");
            load (sendEvent, "XSendEvent");
            load (moveWindow, "XMoveWindow");
            load (sync, "XSync");
            load (getImage, "XGetImage");
            load (setErrorHandler, "XSetErrorHandler");

            if (openDisplay != nullptr)
                display = openDisplay (nullptr);
        }

        ~XClient()
        {
            if (display != nullptr)
                closeDisplay (display);
        }

        bool isOpen() const noexcept { return display != nullptr; }

        // The ICCCM atoms a window manager would have made. JUCE looks them up
        // without creating them; a bare Xvfb has none until someone interns
        // them, and forgets them when its last client goes, so this connection
        // stays open for the whole run.
        void makeWindowManagerAtoms()
        {
            if (display == nullptr)
                return;

            // A window that vanishes between two requests is no reason to end the run.
            setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

            for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
                internAtom (display, name, False);
        }

        struct TopLevel
        {
            Window window;
            std::string name;
            juce::Rectangle<int> bounds;
        };

        // The mapped children of the root window: with no window manager, the
        // program's windows themselves.
        std::vector<TopLevel> getVisibleWindows()
        {
            std::vector<TopLevel> result;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;

            sync (display, False);

            if (queryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
                return result;

            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes {};

                if (getAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                    continue;

                // JUCE names its windows in UTF-8, which XFetchName does not return.
                XTextProperty name {};
                std::string title;

                if (getWMName (display, children[i], &name) != 0 && name.value != nullptr)
                {
                    title.assign (reinterpret_cast<const char*> (name.value), name.nitems);
                    xfree (name.value);
                }

                result.push_back ({ children[i], title, { attributes.x, attributes.y, attributes.width, attributes.height } });
            }

            if (children != nullptr)
                xfree (children);

            return result;
        }

        juce::Rectangle<int> getScreenSize()
        {
            XWindowAttributes attributes {};
            getAttributes (display, DefaultRootWindow (display), &attributes);
            return { attributes.width, attributes.height };
        }

        // What a window manager sends when the user clicks a window's close box.
        void sendDeleteWindow (Window window)
        {
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = internAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) internAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            sendEvent (display, window, False, NoEventMask, &event);
            sync (display, False);
        }

        void move (Window window, int x, int y)
        {
            moveWindow (display, window, x, y);
            sync (display, False);
        }

        // One pixel of the screen as shown, 0xRRGGBB.
        juce::Colour getScreenPixel (int x, int y)
        {
            auto* image = getImage (display, DefaultRootWindow (display), x, y, 1, 1, AllPlanes, ZPixmap);

            if (image == nullptr)
                return {};

            const auto pixel = image->f.get_pixel (image, 0, 0);
            image->f.destroy_image (image);
            return juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff));
        }

        // A rectangle of the screen as shown.
        juce::Image getScreenImage (juce::Rectangle<int> area)
        {
            juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
            auto* image = getImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                    (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

            if (image == nullptr)
                return {};

            for (int y = 0; y < area.getHeight(); ++y)
                for (int x = 0; x < area.getWidth(); ++x)
                {
                    const auto pixel = image->f.get_pixel (image, x, y);
                    result.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                           (juce::uint8) (pixel & 0xff)));
                }

            image->f.destroy_image (image);
            return result;
        }

    private:
        template <typename Function>
        void load (Function& f, const char* name)
        {
            f = reinterpret_cast<Function> (dlsym (library, name));
        }

        void* library = nullptr;
        Display* display = nullptr;

        Display* (*openDisplay) (const char*) = nullptr;
        int (*closeDisplay) (Display*) = nullptr;
        Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
        Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
        Status (*getWMName) (Display*, Window, XTextProperty*) = nullptr;
        int (*xfree) (void*) = nullptr;
        Status (*getAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
        Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
        int (*moveWindow) (Display*, Window, int, int) = nullptr;
        int (*sync) (Display*, Bool) = nullptr;
        XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
        XErrorHandler (*setErrorHandler) (XErrorHandler) = nullptr;
    };

    XClient& getXClient()
    {
        static XClient client;
        return client;
    }

    // Made before JUCE's GUI support starts in this process (environments set
    // up in the order they were added, and this one is added during static
    // initialisation), so that windows of this process and of the program find
    // the atoms.
    class WindowManagerAtomsEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { getXClient().makeWindowManagerAtoms(); }
    };

    [[maybe_unused]] ::testing::Environment* const windowManagerAtoms
        = ::testing::AddGlobalTestEnvironment (new WindowManagerAtomsEnvironment());

    //==============================================================================
    juce::File findProgram()
    {
        // build/tests/standalone/<this test> -> build/Qorvane_artefacts/<config>/Standalone/QORVANE
        auto build = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory().getParentDirectory().getParentDirectory();

        for (auto* config : { "Release", "RelWithDebInfo", "Debug", "MinSizeRel", "" })
        {
            auto candidate = build.getChildFile ("Qorvane_artefacts").getChildFile (config)
                                  .getChildFile ("Standalone").getChildFile ("QORVANE");

            if (candidate.existsAsFile())
                return candidate;
        }

        return {};
    }

    // The command that starts the program so that a folder's mode binds it.
    // Another user's rights would keep it from this user's X and JACK servers:
    // as root it keeps its user and gives up every capability instead
    // (setpriv, from util-linux). Nothing when that cannot be done: the mode
    // of a probe folder must then stop a file being made in it.
    std::optional<std::vector<std::string>> dropPrivilegesCommand()
    {
        const auto program = findProgram().getFullPathName().toStdString();

        if (::geteuid() != 0)
            return std::vector<std::string> { program };

        const std::vector<std::string> prefix { "setpriv", "--inh-caps=-all", "--bounding-set=-all" };
        const auto probe = juce::File::createTempFile ("qorvane-read-only-probe");

        if (! probe.createDirectory() || ::chmod (probe.getFullPathName().toRawUTF8(), 0555) != 0)
            return std::nullopt;

        auto command = prefix;
        command.insert (command.end(), { "/bin/sh", "-c", "touch \"$0/made\"", probe.getFullPathName().toStdString() });

        ChildProcess child;
        int status = -1;
        const bool ran = child.start (command) && child.waitForExit (30000, &status);
        const bool bound = ran && WIFEXITED (status) && WEXITSTATUS (status) != 0
                           && ! probe.getChildFile ("made").exists();

        ::chmod (probe.getFullPathName().toRawUTF8(), 0755);
        probe.deleteRecursively();

        if (! bound)
            return std::nullopt;

        command = prefix;
        command.push_back (program);
        return command;
    }

    // How long a wait for the program may last: only a program that never
    // gets there uses it all. Under ThreadSanitizer the program takes tens of
    // seconds for what it does in one.
    constexpr int programWaitMs = 120000;

    bool coloursClose (juce::Colour a, juce::Colour b, int tolerance = 6)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance
            && std::abs (a.getGreen() - b.getGreen()) <= tolerance
            && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // The banner's message line as the program draws it with the given text:
    // the banner, built here at the window's width, rendered off screen.
    const juce::Rectangle<int> messageLineInBanner { 136, 8, 600, 32 };

    juce::Image renderMessageLine (const juce::String& text)
    {
        StandaloneContent::Banner banner (juce::Value (true), juce::Value (false));
        banner.setBounds (0, 0, 992, StandaloneContent::bannerHeight);
        banner.getMessageLabel().setText (text, juce::dontSendNotification);
        return banner.createComponentSnapshot (messageLineInBanner, true, 1.0f).convertedToFormat (juce::Image::RGB);
    }

    // The share of pixels that differ clearly between two images of one size.
    double differingShare (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds() || a.getWidth() * a.getHeight() == 0)
            return 1.0;

        int differing = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                if (std::abs (p.getRed() - q.getRed()) > 40 || std::abs (p.getGreen() - q.getGreen()) > 40
                    || std::abs (p.getBlue() - q.getBlue()) > 40)
                    ++differing;
            }

        return (double) differing / (double) (a.getWidth() * a.getHeight());
    }

    const juce::Identifier inputGainId { "inputGain" };

    // A processor state with the input gain at +15 dB and without its last
    // parameter: the processor writes every parameter, so a state read back
    // with that parameter was written by the program, not left from the seed.
    struct SeededState
    {
        juce::String base64;
        juce::String omittedParameter;
    };

    SeededState makeSeededState()
    {
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

        for (auto* parameter : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                if (ranged->paramID == inputGainId.toString())
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (15.0f));

        juce::MemoryBlock block;
        processor->getStateInformation (block);

        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        juce::XmlElement* last = nullptr;

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            last = param;

        SeededState seeded;
        seeded.omittedParameter = last->getStringAttribute ("id");
        xml->removeChildElement (last, true);

        juce::MemoryBlock reduced;
        juce::AudioProcessor::copyXmlToBinary (*xml, reduced);
        seeded.base64 = reduced.toBase64Encoding();
        return seeded;
    }

    struct StoredState
    {
        bool decoded = false;
        double inputGain = -999.0;
        juce::StringArray parameters;
    };

    StoredState readStoredState (const juce::String& base64)
    {
        StoredState result;
        juce::MemoryBlock block;

        if (base64.isEmpty() || ! block.fromBase64Encoding (base64))
            return result;

        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

        if (xml == nullptr)
            return result;

        result.decoded = true;

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            result.parameters.add (param->getStringAttribute ("id"));

            if (param->getStringAttribute ("id") == inputGainId.toString())
                result.inputGain = param->getDoubleAttribute ("value");
        }

        return result;
    }

    // Counts the opens of one name in a folder by any process, as the kernel
    // reports them (inotify), from the moment it is made. Closes are watched
    // too: the kernel merges an event into an identical one not yet read, so
    // two opens with nothing between them would count as one.
    class OpenCounter
    {
    public:
        OpenCounter (const juce::File& folder, const juce::String& nameToCount)
            : name (nameToCount.toStdString()),
              fd (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
        {
            if (fd >= 0 && ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), IN_OPEN | IN_CLOSE) < 0)
            {
                ::close (fd);
                fd = -1;
            }
        }

        ~OpenCounter()
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool isWatching() const noexcept  { return fd >= 0; }

        // The opens reported so far; false when events were lost.
        bool count (int& opens)
        {
            alignas (inotify_event) char buffer[64 * 1024];

            for (;;)
            {
                const auto length = ::read (fd, buffer, sizeof (buffer));

                if (length <= 0)
                    break;

                for (auto* p = buffer; p < buffer + length;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (p);

                    if ((event->mask & IN_Q_OVERFLOW) != 0)
                        lost = true;
                    else if ((event->mask & IN_OPEN) != 0 && event->len > 0 && name == event->name)
                        ++seen;

                    p += sizeof (inotify_event) + event->len;
                }
            }

            opens = seen;
            return ! lost;
        }

    private:
        const std::string name;
        int fd;
        int seen = 0;
        bool lost = false;
    };

    //==============================================================================
    class StandaloneProgram : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (getXClient().isOpen()) << "no X server for the program";
            program = findProgram();
            ASSERT_TRUE (program.existsAsFile()) << "the standalone program is not built";
            home = std::make_unique<ScopedTemporaryHome>();
            ASSERT_TRUE (server.start()) << "jackd did not start";
        }

        void TearDown() override
        {
            app.kill();
            server.stop();
            home.reset();
        }

        juce::File settingsFile() const
        {
            return home->getFolder().getChildFile (".config/QORVANE/QORVANE.settings");
        }

        // The settings as the program left them (a fresh read each time).
        std::unique_ptr<juce::PropertiesFile> readSettings() const
        {
            return std::make_unique<juce::PropertiesFile> (getStandaloneSettingsOptions());
        }

        // Seeds the settings file; the first-run folder prompt is marked as
        // shown unless a test wants it.
        void seedSettings (const std::function<void (juce::PropertiesFile&)>& edit, bool promptShown = true)
        {
            auto settings = readSettings();

            if (promptShown)
                settings->setValue (SettingsKeys::recordingsFolderPrompted, true);

            if (edit)
                edit (*settings);

            ASSERT_TRUE (settings->saveIfNeeded());
        }

        // What the program wrote to standard output and error.
        juce::File programLog() const
        {
            return home->getFolder().getChildFile ("program.log");
        }

        // A failure says how the program ended and what it wrote.
        ::testing::AssertionResult exitedCleanly (int status) const
        {
            if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
                return ::testing::AssertionSuccess();

            return ::testing::AssertionFailure() << "status " << status << "; the program wrote:\n"
                                                 << programLog().loadFileAsString();
        }

        void startProgram (const std::vector<std::string>& extraEnvironment = {})
        {
            startProgramWith ({ program.getFullPathName().toStdString() }, extraEnvironment);
        }

        // The program started through a command line of its own (the program
        // as its last word). Its home is the test's, unless the environment
        // given names another.
        void startProgramWith (const std::vector<std::string>& command, const std::vector<std::string>& extraEnvironment = {})
        {
            auto environment = extraEnvironment;
            const bool ownJackServer = std::none_of (environment.begin(), environment.end(), [] (const std::string& e)
                                                     { return e.rfind ("JACK_DEFAULT_SERVER=", 0) == 0; });

            if (ownJackServer)
                environment.push_back (server.environmentEntry());

            const bool ownHome = std::none_of (environment.begin(), environment.end(), [] (const std::string& e)
                                               { return e.rfind ("HOME=", 0) == 0; });

            if (ownHome)
                environment.push_back ("HOME=" + home->getFolder().getFullPathName().toStdString());

            const auto log = programLog().getFullPathName().toStdString();
            ASSERT_TRUE (app.start (command, environment, log));
        }

        juce::MemoryBlock settingsBytes() const
        {
            juce::MemoryBlock bytes;
            settingsFile().loadFileAsData (bytes);
            return bytes;
        }

        // JUCE's first-run chooser, cancelled with its Cancel button (no
        // desktop chooser is installed here: it sits 148 px from the right and
        // 24 px from the bottom).
        void cancelFirstRunChooser()
        {
            std::vector<XClient::TopLevel> choosers;
            ASSERT_TRUE (pumpUntil ([&] { choosers = windowsNamed ("Choose QORVANE recordings folder"); return ! choosers.empty(); }, programWaitMs))
                << "the folder chooser did not open";

            // A window is mapped before it has its final bounds: click once
            // they have stood still for a moment.
            auto chooser = choosers.front().bounds;
            int stillReads = 0;
            pumpUntil ([&]
            {
                auto now = windowsNamed ("Choose QORVANE recordings folder");

                if (now.empty())
                    return false;

                stillReads = now.front().bounds == chooser ? stillReads + 1 : 0;
                chooser = now.front().bounds;
                return stillReads >= 20;
            }, programWaitMs);

            clickAt (chooser.getRight() - 148, chooser.getBottom() - 24);
            EXPECT_TRUE (pumpUntil ([&] { return windowsNamed ("Choose QORVANE recordings folder").empty(); }, programWaitMs))
                << "Cancel did not close the chooser; " << describeWindows();
        }

        // Every mapped window from the bottom of the stack to the top, for a
        // failure to say what stood on the screen.
        std::string describeWindows()
        {
            std::string text = "windows, bottom to top:";

            for (auto& w : getXClient().getVisibleWindows())
                text += "\n  \"" + w.name + "\" at " + w.bounds.toString().toStdString();

            return text;
        }

        std::vector<XClient::TopLevel> windowsNamed (const std::string& fragment)
        {
            std::vector<XClient::TopLevel> found;

            for (auto& w : getXClient().getVisibleWindows())
                if (w.name.find (fragment) != std::string::npos)
                    found.push_back (w);

            return found;
        }

        // Waits for the main window and, unless the program runs without
        // JACK, for its JACK ports; with a position, until the window stands
        // there.
        XClient::TopLevel waitForMainWindow (std::optional<juce::Point<int>> placedAt = std::nullopt, bool onJack = true)
        {
            XClient::TopLevel main {};
            const bool shown = pumpUntil ([&]
            {
                auto found = windowsNamed ("QORVANE");

                for (auto& w : found)
                    if (w.name == "QORVANE")
                        main = w;

                return main.window != 0;
            }, programWaitMs);

            EXPECT_TRUE (shown) << "no QORVANE window appeared; the program wrote:\n" << programLog().loadFileAsString();
            if (onJack)
                EXPECT_TRUE (server.waitForPort ("^QORVANE:out_2$", programWaitMs)) << "the program's JACK ports never appeared";

            // A window is mapped before it has its final bounds, and a busy
            // program places it late: read them until it stands where it
            // should (the time limit is only for a program that never gets
            // there), or, with nowhere given, once it has had time to settle.
            const auto reread = [&]
            {
                for (auto& w : windowsNamed ("QORVANE"))
                    if (w.window == main.window)
                        main = w;

                return placedAt.has_value() && main.bounds.getPosition() == *placedAt;
            };

            if (placedAt.has_value())
                pumpUntil (reread, programWaitMs);
            else
                pumpFor (500);

            reread();
            return main;
        }

        // Waits until the banner's message line in the main window shows the
        // text. The window is found again at every look: a busy program may
        // still move it after waitForMainWindow has read where it stood.
        // Texts that differ in a character or two (a name's number) differ
        // in fewer pixels than the match allows: given such a text, the line
        // must also be nearer the text than that one.
        ::testing::AssertionResult bannerSays (const XClient::TopLevel& main, const juce::String& text, int timeoutMs = programWaitMs,
                                               const juce::String& ratherThan = {})
        {
            const auto expected = renderMessageLine (text);
            EXPECT_GT (differingShare (expected, renderMessageLine ({})), 0.02) << "the reference shows no text";
            const auto other = ratherThan.isNotEmpty() ? renderMessageLine (ratherThan) : juce::Image();

            auto at = main.bounds.getPosition();
            double share = 1.0;

            const bool shown = pumpUntil ([&]
            {
                for (auto& w : getXClient().getVisibleWindows())
                    if (w.window == main.window)
                        at = w.bounds.getPosition();

                const auto seen = getXClient().getScreenImage (messageLineInBanner + at);
                share = differingShare (seen, expected);
                return share < 0.005 && (! other.isValid() || share < differingShare (seen, other));
            }, timeoutMs);

            if (shown)
                return ::testing::AssertionSuccess();

            return ::testing::AssertionFailure() << "the banner's line in the window at " << at.toString()
                                                 << " differs from \"" << text << "\" in " << share * 100.0 << "% of its pixels"
                                                 << (ratherThan.isNotEmpty() ? " (or is nearer \"" + ratherThan + "\")" : juce::String())
                                                 << "; " << describeWindows();
        }

        int quitWith (int signal)
        {
            return app.stop (signal, programWaitMs);
        }

        void clickAt (int x, int y)
        {
            ChildProcess xdotool;
            // Then away, so that no hover colour is left on what was clicked.
            ASSERT_TRUE (xdotool.start ({ "xdotool", "mousemove", std::to_string (x), std::to_string (y), "click", "1",
                                          "mousemove", "1", "1" }));
            EXPECT_TRUE (xdotool.waitForExit (30000));
        }

        juce::File program;
        std::unique_ptr<ScopedTemporaryHome> home;
        JackServer server;
        ChildProcess app;
    };
}

TEST_F (StandaloneProgram, FirstStartShowsOneCentredWindowAndWritesTheSettingsFile)
{
    seedSettings ({});
    startProgram();
    const auto screen = getXClient().getScreenSize();
    const auto main = waitForMainWindow (juce::Point<int> (screen.getWidth() / 2 - 992 / 2, screen.getHeight() / 2 - 769 / 2));

    EXPECT_EQ (windowsNamed ("").size(), 1u) << "one window and nothing else";
    EXPECT_EQ (main.bounds.getWidth(), 992);
    EXPECT_EQ (main.bounds.getHeight(), 769);

    EXPECT_EQ (main.bounds.getX(), screen.getWidth() / 2 - 992 / 2);
    EXPECT_EQ (main.bounds.getY(), screen.getHeight() / 2 - 769 / 2);

    for (auto* port : { "^QORVANE:in_1$", "^QORVANE:out_1$" })
        EXPECT_FALSE (server.listPorts (port).empty()) << port;

    EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
    ASSERT_TRUE (settingsFile().existsAsFile());

    auto settings = readSettings();
    EXPECT_EQ (settings->getIntValue (SettingsKeys::windowX, -1), main.bounds.getX());
    EXPECT_EQ (settings->getIntValue (SettingsKeys::windowY, -1), main.bounds.getY());
}

TEST_F (StandaloneProgram, StoredPositionIsRestoredUnlessUnsetAndClampedOntoTheScreen)
{
    const auto screen = getXClient().getScreenSize();
    const int centreX = screen.getWidth() / 2 - 992 / 2, centreY = screen.getHeight() / 2 - 769 / 2;

    struct Case { const char* name; int storedX, storedY, expectedX, expectedY; };
    const Case cases[] = {
        { "stored",              250,  200, 250, 200 },
        { "x unset",            -100,  200, centreX, centreY },
        { "y unset",             250, -100, centreX, centreY },
        { "off the screen",     5000, -3000, screen.getWidth() - 992, 0 },
        { "partly off the left", -400, 100, 0, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        seedSettings ([&] (juce::PropertiesFile& s)
        {
            s.setValue (SettingsKeys::windowX, c.storedX);
            s.setValue (SettingsKeys::windowY, c.storedY);
        });

        startProgram();
        const auto main = waitForMainWindow (juce::Point<int> (c.expectedX, c.expectedY));
        EXPECT_EQ (main.bounds.getPosition(), juce::Point<int> (c.expectedX, c.expectedY));
        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
    }
}

TEST_F (StandaloneProgram, WithoutADisplayRunsHeadlessOnJackAndStillSaves)
{
    seedSettings ({});
    startProgram ({ "DISPLAY=:4747" });   // a display no server answers

    EXPECT_TRUE (server.waitForPort ("^QORVANE:in_1$", programWaitMs));
    EXPECT_TRUE (server.waitForPort ("^QORVANE:out_2$", programWaitMs));
    EXPECT_TRUE (app.isRunning());
    EXPECT_TRUE (windowsNamed ("QORVANE").empty());

    EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));

    auto settings = readSettings();
    EXPECT_TRUE (readStoredState (settings->getValue (SettingsKeys::filterState)).decoded);
    auto setup = settings->getXmlValue (SettingsKeys::audioSetup);
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
}

// A stored audio set-up with no channels (what the panel kept after a server
// restart, a hand's edit, a server that offered no ports) leaves JUCE's
// device made but closed. The program opens it as it starts: the remembered
// input is connected, the guitar comes out processed on both outputs, the
// banner has no device problem to report, and what is stored at the quit has
// the channels, for the next start.
TEST_F (StandaloneProgram, AStoredSetUpWithNoChannelsPlaysFromTheStart)
{
    seedSettings ([&] (juce::PropertiesFile& s)
    {
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "JACK");
        setup.setAttribute ("audioOutputDeviceName", "system");
        setup.setAttribute ("audioInputDeviceName", "system");
        setup.setAttribute ("audioDeviceRate", server.getSampleRate());
        setup.setAttribute ("audioDeviceBufferSize", server.getPeriod());
        setup.setAttribute ("audioDeviceInChans", "0");
        setup.setAttribute ("audioDeviceOutChans", "0");
        s.setValue (SettingsKeys::audioSetup, &setup);
        s.setValue (SettingsKeys::shouldMuteInput, false);

        const auto key = juce::String (SettingsKeys::lastInputPrefix)
                       + juce::String::toHexString ((juce::uint64) juce::String ("JACK|system").hashCode64());
        s.setValue (key, "capture_2");
    });

    startProgram();
    const auto main = waitForMainWindow();

    // LIVE over an open device: the banner's line is empty.
    const auto emptyLine = renderMessageLine ({});
    double share = 1.0;
    EXPECT_TRUE (pumpUntil ([&]
    {
        auto at = main.bounds.getPosition();

        for (auto& w : getXClient().getVisibleWindows())
            if (w.window == main.window)
                at = w.bounds.getPosition();

        share = differingShare (getXClient().getScreenImage (messageLineInBanner + at), emptyLine);
        return share < 0.005;
    }, programWaitMs)) << "the banner reports something (" << share * 100.0 << "% of its line differs from an empty one); "
                       << (bannerSays (main, "No audio device could be opened. Choose one in SETTINGS.", 1000) ? "it says no device could be opened"
                                                                                                               : "");

    ASSERT_TRUE (server.waitForConnection ("system:capture_2", "QORVANE:in_2", programWaitMs))
        << "the program did not open its device with the remembered input; the program wrote:\n" << programLog().loadFileAsString();
    EXPECT_TRUE (server.waitForConnection ("QORVANE:out_1", "system:playback_1", programWaitMs));
    EXPECT_TRUE (server.waitForConnection ("QORVANE:out_2", "system:playback_2", programWaitMs));

    // The guitar into the remembered input, an ear on both outputs.
    JackMetronome guitar;
    ASSERT_TRUE (guitar.start (server, "guitar"));
    const auto guitarPort = guitar.getOutputPort (server);
    ASSERT_FALSE (guitarPort.empty());
    ASSERT_TRUE (server.connect (guitarPort, "QORVANE:in_2"));

    expectTheGuitarAtBothOutputs (server, guitarPort, programWaitMs);

    if (::testing::Test::HasFatalFailure())
        return;

    guitar.stop();
    EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));

    auto setup = readSettings()->getXmlValue (SettingsKeys::audioSetup);
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("audioDeviceInChans"), "10");
    EXPECT_EQ (setup->getStringAttribute ("audioDeviceOutChans"), "11");
}

TEST_F (StandaloneProgram, EveryWayOfQuittingKeepsSoundPositionMuteAndAudioSetUp)
{
    // A second Ctrl-C during the quit ends the program at once: the program
    // is held (by a seam of its own) right before its teardown until that
    // signal has come, which is when an impatient hand would strike. It runs
    // without JACK: a client killed while JACK runs it leaves the server, and
    // the next server in its place, hanging.
    enum class Quit { interrupt, terminate, closeWindow, interruptTwice };
    struct Case { const char* name; Quit how; };
    const Case cases[] = {
        { "SIGINT",       Quit::interrupt },
        { "SIGTERM",      Quit::terminate },
        { "window close", Quit::closeWindow },
        { "SIGINT twice", Quit::interruptTwice },
    };

    const auto seeded = makeSeededState();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().deleteFile();
        seedSettings ([&] (juce::PropertiesFile& s)
        {
            s.setValue (SettingsKeys::windowX, 200);
            s.setValue (SettingsKeys::windowY, 150);
            s.setValue (SettingsKeys::filterState, seeded.base64);
        });

        const bool onJack = c.how != Quit::interruptTwice;

        if (onJack)
            startProgram();
        else
            startProgram ({ "QORVANE_TEST=1", "QORVANE_TEST_HOLD_BEFORE_TEARDOWN=1", "JACK_DEFAULT_SERVER=qorvanetestnone",
                            "JACK_NO_START_SERVER=1" });

        auto main = waitForMainWindow (juce::Point<int> (200, 150), onJack);
        ASSERT_EQ (main.bounds.getPosition(), juce::Point<int> (200, 150));

        // The user unmutes with the banner's button and moves the window.
        const auto muteFill = juce::Point<int> (16 + 6, 8 + 16);
        juce::Colour seen;
        auto muteColourIsOneOf = [&] (juce::Point<int> windowAt, std::initializer_list<juce::Colour> expected)
        {
            return pumpUntil ([&]
            {
                seen = getXClient().getScreenPixel (windowAt.x + muteFill.x, windowAt.y + muteFill.y);
                return std::any_of (expected.begin(), expected.end(), [&] (auto c) { return coloursClose (seen, c); });
            }, programWaitMs);
        };

        // LIVE is the idle fill or the hovered one: after a click and an
        // instant move away, a busy machine at times leaves the button in its
        // hovered fill (1 run in 16 here), which is not what this test is about.
        const auto muted = juce::Colour (0xff952020), live = juce::Colour (0xff2d2d2d), liveHovered = juce::Colour (0xff4c4c4c);
        EXPECT_TRUE (muteColourIsOneOf ({ 200, 150 }, { muted })) << "the banner should start MUTED, not " << seen.toDisplayString (false);
        clickAt (200 + 16 + 56, 150 + 8 + 16);
        EXPECT_TRUE (muteColourIsOneOf ({ 200, 150 }, { live, liveHovered })) << "the click did not unmute: " << seen.toDisplayString (false);
        getXClient().move (main.window, 260, 170);
        EXPECT_TRUE (pumpUntil ([&] { auto w = windowsNamed ("QORVANE"); return ! w.empty() && w[0].bounds.getX() == 260; }, programWaitMs));
        pumpFor (300);

        int status = -1;

        if (c.how == Quit::closeWindow)
        {
            getXClient().sendDeleteWindow (main.window);
            EXPECT_TRUE (app.waitForExit (programWaitMs, &status)) << "the window close did not end the program; " << describeWindows();
        }
        else if (c.how == Quit::interruptTwice)
        {
            ::kill (app.getPid(), SIGINT);
            EXPECT_TRUE (pumpUntil ([&] { return programLog().loadFileAsString().contains ("holding before teardown"); }, programWaitMs))
                << "the quit never reached its teardown";
            ::kill (app.getPid(), SIGINT);
            EXPECT_TRUE (app.waitForExit (programWaitMs, &status)) << "the second SIGINT did not end the program";
        }
        else
        {
            status = quitWith (c.how == Quit::interrupt ? SIGINT : SIGTERM);
        }

        if (c.how == Quit::interruptTwice)
            EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGINT) << "status " << status;
        else
            EXPECT_TRUE (exitedCleanly (status)) << "status " << status;

        {
            auto settings = readSettings();
            EXPECT_EQ (settings->getIntValue (SettingsKeys::windowX), 260);
            EXPECT_EQ (settings->getIntValue (SettingsKeys::windowY), 170);
            EXPECT_FALSE (settings->getBoolValue (SettingsKeys::shouldMuteInput, true));

            const auto stored = readStoredState (settings->getValue (SettingsKeys::filterState));
            EXPECT_TRUE (stored.decoded);
            EXPECT_TRUE (stored.parameters.contains (seeded.omittedParameter)) << "the program never wrote its own state";
            EXPECT_NEAR (stored.inputGain, 15.0, 0.01);

            auto setup = settings->getXmlValue (SettingsKeys::audioSetup);
            ASSERT_NE (setup, nullptr);

            if (onJack)
                EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
        }

        // The restart, on JACK, is left to the other ways of quitting, which
        // read back the same file.
        if (! onJack)
            continue;

        // After a restart it is all back: the place, LIVE, JACK, the sound.
        startProgram();
        main = waitForMainWindow (juce::Point<int> (260, 170));
        EXPECT_EQ (main.bounds.getPosition(), juce::Point<int> (260, 170));
        EXPECT_TRUE (muteColourIsOneOf ({ 260, 170 }, { live })) << "the banner should show LIVE, not " << seen.toDisplayString (false);
        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
        EXPECT_NEAR (readStoredState (readSettings()->getValue (SettingsKeys::filterState)).inputGain, 15.0, 0.01);
    }
}

TEST_F (StandaloneProgram, FirstRunAsksOnceForTheRecordingsFolder)
{
    enum class End { cancel, quit, closeWindow };
    struct Case { const char* name; End end; };
    const Case cases[] = {
        { "cancelled",                  End::cancel },
        { "quit while asking",          End::quit },          // the system's quit dismisses the chooser first
        { "window closed while asking", End::closeWindow },   // the prompt counts as shown once it opened
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsFile().deleteFile();
        startProgram();
        const auto main = waitForMainWindow();

        // The time limits only end waits for what never comes: a busy machine
        // may take many seconds.
        std::vector<XClient::TopLevel> choosers;
        ASSERT_TRUE (pumpUntil ([&] { choosers = windowsNamed ("Choose QORVANE recordings folder"); return ! choosers.empty(); }, programWaitMs))
            << "the folder chooser did not open on the first run";

        if (c.end == End::cancel)
            cancelFirstRunChooser();

        if (c.end == End::closeWindow)
        {
            getXClient().sendDeleteWindow (main.window);
            int status = -1;
            EXPECT_TRUE (app.waitForExit (programWaitMs, &status)) << "the window close did not end the program; " << describeWindows();
            EXPECT_TRUE (exitedCleanly (status)) << "status " << status;
        }
        else
        {
            EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
        }

        {
            auto settings = readSettings();
            EXPECT_TRUE (settings->getBoolValue (SettingsKeys::recordingsFolderPrompted, false));
            EXPECT_TRUE (settings->getValue (SettingsKeys::recordingsFolderPath).isEmpty());
        }

        startProgram();
        waitForMainWindow();
        pumpFor (1000);
        EXPECT_TRUE (windowsNamed ("Choose QORVANE recordings folder").empty()) << "asked a second time";
        EXPECT_EQ (windowsNamed ("").size(), 1u);
        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
    }
}

// JUCE's settings file reader, and its writer (which parses every value again),
// recurse once per nesting level: a planted or corrupt settings file nested
// far deeper than ours must neither stop the program from starting nor from
// saving what it remembers.
TEST_F (StandaloneProgram, SettingsNestedTooDeepNeitherStopTheStartNorTheSave)
{
    constexpr int deep = 60000;   // twice the depth at which JUCE's parser overflows an 8 MB stack
    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES><VALUE name=\"recordingsFolderPrompted\" val=\"1\"/>");

    // A value that deep takes far more entities than a settings file may hold
    // (JUCE's parser would spend a minute on them), so that file is set aside
    // whole. A value nested past our own limit within those bounds is
    // removed, and the rest of the file read.
    constexpr int deepValue = 500;

    struct Case { const char* name; juce::String text; bool setAside; };
    const Case cases[] = {
        { "the file", header + juce::String::repeatedString ("<n>", deep) + juce::String::repeatedString ("</n>", deep) + "</PROPERTIES>",
          true },
        { "the audio set-up's value", header + "<VALUE name=\"audioSetup\" val=\"" + juce::String::repeatedString ("&lt;n&gt;", deep)
                                      + juce::String::repeatedString ("&lt;/n&gt;", deep) + "\"/></PROPERTIES>", true },
        { "a value past our limit", header + "<VALUE name=\"audioSetup\" val=\"" + juce::String::repeatedString ("&lt;n&gt;", deepValue)
                                    + juce::String::repeatedString ("&lt;/n&gt;", deepValue) + "\"/></PROPERTIES>", false },
    };

    const auto aside = settingsFile().getSiblingFile ("QORVANE.settings.unreadable");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        aside.deleteFile();
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText (c.text));

        startProgram();
        waitForMainWindow();
        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));

        EXPECT_EQ (aside.existsAsFile(), c.setAside);

        // A program that failed leaves the planted text behind, which JUCE's
        // recursive parser must not be given: checked without recursion first.
        ASSERT_TRUE (ShallowXml::isWithinBounds (settingsFile().loadFileAsString(), ShallowXml::maximumDepth, settingsValueBounds))
            << "the planted file is still there";
        auto settings = readSettings();
        EXPECT_TRUE (readStoredState (settings->getValue (SettingsKeys::filterState)).decoded) << "the program saved its state";
        auto setup = ShallowXml::parse (settings->getValue (SettingsKeys::audioSetup));
        ASSERT_NE (setup, nullptr) << "the audio set-up is not the program's";
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    }
}

// A settings file the program cannot read is kept beside the fresh one, and
// the banner says so once: the user's sound and folder may still be in it.
// JUCE's reader gets only XML of bounded size and cost: it would also inflate
// its compressed binary form without limit. Only a regular file is read: a
// FIFO would hold up the start, and a folder is no settings file either. When
// the folder takes no new name (read-only), the file is left exactly as it is,
// never read and never written over: the program runs on its defaults and
// says that changes will not be saved. An aside name held by a folder with
// something in it is never emptied: the next free numbered name is taken.
TEST_F (StandaloneProgram, UnreadableSettingsAreKeptAsideAndTheBannerSaysSo)
{
    const auto seeded = makeSeededState();
    seedSettings ([&] (juce::PropertiesFile& s)
    {
        s.setValue (SettingsKeys::filterState, seeded.base64);
        s.setValue (SettingsKeys::recordingsFolderPath, "/home/u/takes");
    });
    const auto whole = settingsBytes();

    const auto binary = [] (bool compressed)
    {
        juce::MemoryOutputStream values;
        values.writeInt (1);
        values.writeString (SettingsKeys::recordingsFolderPrompted);
        values.writeString ("1");

        juce::MemoryOutputStream file;
        file.write (compressed ? "CPRP" : "PROP", 4);

        if (compressed)
        {
            juce::GZIPCompressorOutputStream zipped (file, 9);
            zipped.write (values.getData(), values.getDataSize());
        }
        else
        {
            file.write (values.getData(), values.getDataSize());
        }

        return file.getMemoryBlock();
    };

    // JUCE's compressed form claiming more values than memory holds, the
    // first key 64 MiB long and never ended: a few hundred kilobytes on disk.
    const auto compressedHugeCount = []
    {
        juce::MemoryOutputStream file;
        file.write ("CPRP", 4);
        juce::MemoryBlock keyBytes ((size_t) 1 << 20);
        keyBytes.fillWith ('k');

        {
            juce::GZIPCompressorOutputStream zipped (file, 9);
            zipped.writeInt (std::numeric_limits<int>::max());

            for (int mebibyte = 0; mebibyte < 64; ++mebibyte)
                zipped.write (keyBytes.getData(), keyBytes.getSize());
        }

        return file.getMemoryBlock();
    };

    const auto text = [] (const juce::String& t)
    {
        return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8());
    };

    const juce::String header ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
    constexpr int nested = 100000;

    // Where the file stands: a folder the program may write in; one it may
    // not (mode 555); one whose plain aside name is a folder with a file in
    // it; and that, with the first numbered name taken by a file too.
    enum class Folder { writable, readOnly, asideIsAFullFolder, asideAndFirstNumberTaken };
    enum class Planted { file, fifo, folder };
    const char* const leftInPlace = nullptr;

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        Folder folder = Folder::writable;
        const char* keptAs = "QORVANE.settings.unreadable";   // leftInPlace: stays where it is
        Planted planted = Planted::file;
    };

    const Case cases[] = {
        { "cut in half",            juce::MemoryBlock (whole.getData(), whole.getSize() / 2) },
        { "compressed binary",      binary (true) },
        { "binary",                 binary (false) },
        { "not XML",                text ("windowX=12\nwindowY=34\n") },
        { "another root element",   text (header + "<SETTINGS><VALUE name=\"windowX\" val=\"12\"/></SETTINGS>") },
        { "larger than the bound",  text (header + "<PROPERTIES><VALUE name=\"windowX\" val=\"12\"/>"
                                          + juce::String::repeatedString (" ", (int) maximumSettingsFileSize) + "</PROPERTIES>") },
        { "too many entities",      text (header + "<PROPERTIES><VALUE name=\"recordingsFolderPath\" val=\""
                                          + juce::String::repeatedString ("&amp;", 5000) + "\"/></PROPERTIES>") },
        { "a FIFO",                 {}, Folder::writable, "QORVANE.settings.unreadable", Planted::fifo },
        { "a folder",               {}, Folder::writable, "QORVANE.settings.unreadable", Planted::folder },
        { "the aside name a folder with a file in it", text ("not XML"), Folder::asideIsAFullFolder, "QORVANE.settings.unreadable.1" },
        { "the aside name and its first number taken", text ("not XML"), Folder::asideAndFirstNumberTaken, "QORVANE.settings.unreadable.2" },

        { "nested 100,000 deep, in a read-only folder",
          text (header + "<PROPERTIES>" + juce::String::repeatedString ("<n>", nested) + juce::String::repeatedString ("</n>", nested)
                + "</PROPERTIES>"), Folder::readOnly, leftInPlace },
        { "compressed, claiming a huge value count, in a read-only folder", compressedHugeCount(), Folder::readOnly, leftInPlace },
        { "cut in half, in a read-only folder", juce::MemoryBlock (whole.getData(), whole.getSize() / 2), Folder::readOnly, leftInPlace },
        { "a FIFO in a read-only folder", {}, Folder::readOnly, leftInPlace, Planted::fifo },
    };

    const auto folder = settingsFile().getParentDirectory();
    const auto sibling = [&] (const juce::String& name) { return folder.getChildFile (name); };
    const juce::StringArray asideNames { "QORVANE.settings.unreadable", "QORVANE.settings.unreadable.1", "QORVANE.settings.unreadable.2" };

    // Mode 555 does not stop root: as root, the program runs with no
    // capabilities at all, which the folder's mode then binds as it binds
    // any user (and it still reaches this user's X server and JACK server).
    const auto readOnlyCommand = dropPrivilegesCommand();

    // What a name stands for on the disk, without following a link.
    struct Entry { bool exists = false; mode_t type = 0; ino_t inode = 0; timespec modified {}; };
    const auto entryOf = [] (const juce::File& f)
    {
        Entry e;
        struct stat info {};

        if (::lstat (f.getFullPathName().toRawUTF8(), &info) == 0)
            e = { true, (mode_t) (info.st_mode & S_IFMT), info.st_ino, info.st_mtim };

        return e;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool readOnly = c.folder == Folder::readOnly;

        if (readOnly && ! readOnlyCommand.has_value())
        {
            std::cout << "[  SKIPPED ] " << c.name << ": this run cannot start the program without root's privileges" << std::endl;
            continue;
        }

        // The folder as the row wants it.
        ASSERT_TRUE (folder.createDirectory());
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        sibling ("QORVANE.settings").deleteRecursively();

        for (auto& name : asideNames)
            sibling (name).deleteRecursively();

        if (c.planted == Planted::fifo)
            ASSERT_EQ (::mkfifo (settingsFile().getFullPathName().toRawUTF8(), 0644), 0);
        else if (c.planted == Planted::folder)
            ASSERT_TRUE (settingsFile().createDirectory() && settingsFile().getChildFile ("inside").replaceWithText ("x"));
        else
            ASSERT_TRUE (settingsFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        if (c.folder == Folder::asideIsAFullFolder || c.folder == Folder::asideAndFirstNumberTaken)
        {
            ASSERT_TRUE (sibling (asideNames[0]).createDirectory());
            ASSERT_TRUE (sibling (asideNames[0]).getChildFile ("mine.txt").replaceWithText ("the user's"));
        }

        if (c.folder == Folder::asideAndFirstNumberTaken)
            ASSERT_TRUE (sibling (asideNames[1]).replaceWithText ("an older unreadable file"));

        // A time the program's own writes could not give it.
        const timespec longAgo[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        ASSERT_EQ (::utimensat (AT_FDCWD, settingsFile().getFullPathName().toRawUTF8(), longAgo, AT_SYMLINK_NOFOLLOW), 0);
        const auto planted = entryOf (settingsFile());

        // The check opens a regular file once and anything else never; a
        // refused file is opened by nothing else (JUCE's reader, given it, would
        // open it again, and read what the check refused).
        std::optional<OpenCounter> opens;

        if (readOnly)
        {
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
            opens.emplace (folder, "QORVANE.settings");
            ASSERT_TRUE (opens->isWatching());
            startProgramWith (*readOnlyCommand);
        }
        else
        {
            startProgram();
        }

        const auto main = waitForMainWindow();

        if (c.keptAs != leftInPlace)
        {
            // The plain name, when a number was taken, is a near miss.
            const juce::String keptAs (c.keptAs);
            const auto plainNotice = StandaloneContent::Banner::settingsSetAsideNotice (asideNames[0]);
            EXPECT_TRUE (bannerSays (main, StandaloneContent::Banner::settingsSetAsideNotice (keptAs), programWaitMs,
                                     keptAs != asideNames[0] ? plainNotice : juce::String()));
            EXPECT_EQ (StandaloneContent::Banner::settingsSetAsideNotice (c.keptAs),
                       juce::String ("Settings could not be read; kept as ") + c.keptAs + ".");
        }
        else
        {
            // A change that the program would save 3 s later; by then the
            // line must still say that nothing is saved, not that a save failed.
            const juce::String warning ("Settings could not be read and were left as they are; changes will not be saved.");
            EXPECT_TRUE (bannerSays (main, warning));
            cancelFirstRunChooser();
            pumpFor (SettingsSaver::saveDelayMs + 2000);
            EXPECT_TRUE (bannerSays (main, warning, 3000)) << "a save was tried";
        }

        EXPECT_TRUE (app.isRunning());
        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));

        if (opens.has_value())
        {
            int opened = -1;
            EXPECT_TRUE (opens->count (opened)) << "opens were lost";
            EXPECT_EQ (opened, c.planted == Planted::file ? 1 : 0) << "the refused file was opened besides the check";
        }

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

        const auto log = programLog().loadFileAsString();
        EXPECT_FALSE (log.containsIgnoreCase ("could not be saved")) << log;

        if (c.keptAs == leftInPlace)
        {
            // Exactly as it was, where it was; nothing else in the folder.
            const auto now = entryOf (settingsFile());
            EXPECT_TRUE (now.exists && now.type == planted.type && now.inode == planted.inode
                         && now.modified.tv_sec == planted.modified.tv_sec && now.modified.tv_nsec == planted.modified.tv_nsec)
                << "the settings file was replaced or touched";

            if (c.planted == Planted::file)
                EXPECT_TRUE (settingsBytes() == c.bytes) << "the settings file changed";

            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
                << "something was written beside it";
            continue;
        }

        // Kept whole under the name the banner gave; the same FIFO for a FIFO,
        // the same folder with what it held for a folder.
        const auto kept = sibling (c.keptAs);
        const auto keptEntry = entryOf (kept);
        EXPECT_TRUE (keptEntry.exists && keptEntry.type == planted.type && keptEntry.inode == planted.inode)
            << c.keptAs << " is not the refused file";

        if (c.planted == Planted::file)
        {
            juce::MemoryBlock keptBytes;
            EXPECT_TRUE (kept.loadFileAsData (keptBytes) && keptBytes == c.bytes) << "the unreadable file was not kept as it was";
        }

        if (c.planted == Planted::folder)
            EXPECT_EQ (kept.getChildFile ("inside").loadFileAsString(), "x");

        // Whatever held the names before is as it was.
        if (c.folder == Folder::asideIsAFullFolder || c.folder == Folder::asideAndFirstNumberTaken)
            EXPECT_EQ (sibling (asideNames[0]).getChildFile ("mine.txt").loadFileAsString(), "the user's");

        if (c.folder == Folder::asideAndFirstNumberTaken)
            EXPECT_EQ (sibling (asideNames[1]).loadFileAsString(), "an older unreadable file");

        // Read only when it is a file: a FIFO left there would hold up this test.
        if (PresetFileReader::isRegularFile (settingsFile()))
            EXPECT_TRUE (readStoredState (readSettings()->getValue (SettingsKeys::filterState)).decoded) << "the program saved its state";
        else
            ADD_FAILURE() << "no settings file of the program's own";
    }

    if (! readOnlyCommand.has_value())
        GTEST_SKIP() << "the rows in a read-only folder did not run: as root, the program could not be started without root's privileges";
}

// The settings file is read once, when it is checked: a file put in its place
// after the check is never read (a FIFO, which an open would wait on for
// ever, holding the settings lock; a document nested 100,000 deep, on which a
// recursive parser overflows the stack). The start goes on with the settings
// it checked, and the first save writes them over whatever took their place.
TEST_F (StandaloneProgram, SettingsReplacedAfterTheCheckAreNeverRead)
{
    const auto seeded = makeSeededState();
    const auto folder = settingsFile().getParentDirectory();
    const auto replacement = folder.getChildFile ("replacement");
    const auto goOn = home->getFolder().getChildFile ("go-on");
    constexpr int nested = 100000;

    struct Case { const char* name; bool fifo; };
    const Case cases[] { { "a FIFO", true }, { "a document nested 100,000 deep", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folder.deleteRecursively() && goOn.deleteRecursively());
        seedSettings ([&] (juce::PropertiesFile& s) { s.setValue (SettingsKeys::filterState, seeded.base64); });

        if (c.fifo)
            ASSERT_EQ (::mkfifo (replacement.getFullPathName().toRawUTF8(), 0644), 0);
        else
            ASSERT_TRUE (replacement.replaceWithText ("<?xml version=\"1.0\"?>\n<PROPERTIES>" + juce::String::repeatedString ("<n>", nested)
                                                      + juce::String::repeatedString ("</n>", nested) + "</PROPERTIES>"));

        startProgram ({ "QORVANE_TEST=1", "QORVANE_TEST_HOLD_AFTER_SETTINGS_CHECK=" + goOn.getFullPathName().toStdString() });
        ASSERT_TRUE (pumpUntil ([&] { return programLog().loadFileAsString().contains ("QORVANE: settings checked"); }, programWaitMs))
            << "the program never reached the seam; it wrote:\n" << programLog().loadFileAsString();

        ASSERT_EQ (::rename (replacement.getFullPathName().toRawUTF8(), settingsFile().getFullPathName().toRawUTF8()), 0);
        ASSERT_TRUE (goOn.create().wasOk());

        waitForMainWindow();
        EXPECT_TRUE (app.isRunning()) << "the start crashed";
        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));

        // What it saved is the sound it checked; nothing was set aside.
        // Checked without reading a FIFO or recursing first: JUCE's reader
        // must not be given what a failed program left.
        ASSERT_TRUE (PresetFileReader::isRegularFile (settingsFile())) << "the save did not replace what took the settings' place";
        ASSERT_TRUE (ShallowXml::isWithinBounds (settingsFile().loadFileAsString(), ShallowXml::maximumDepth, settingsValueBounds))
            << "the planted file is still there";
        const auto stored = readStoredState (readSettings()->getValue (SettingsKeys::filterState));
        EXPECT_TRUE (stored.decoded);
        EXPECT_NEAR (stored.inputGain, 15.0, 0.01) << "the start did not go on with the settings it checked";
        EXPECT_FALSE (getUnreadableSettingsFile (settingsFile()).exists());
    }
}

// A save that the disk cuts short (a file size limit put on the running
// program, which holds for root too) leaves the old settings file whole.
TEST_F (StandaloneProgram, ASaveCutShortLeavesTheOldSettingsWhole)
{
    const auto seeded = makeSeededState();
    seedSettings ([&] (juce::PropertiesFile& s) { s.setValue (SettingsKeys::filterState, seeded.base64); });
    constexpr rlim_t limit = 8192;
    ASSERT_GT (settingsFile().getSize(), (juce::int64) limit);

    // SIGXFSZ ignored: a write past the limit then fails instead of ending the program.
    startProgramWith ({ "/bin/sh", "-c", "trap '' XFSZ; exec \"$0\"", program.getFullPathName().toStdString() });
    const auto main = waitForMainWindow();

    const rlimit fileSize { limit, limit };
    ASSERT_EQ (::prlimit (app.getPid(), RLIMIT_FSIZE, &fileSize, nullptr), 0);
    const auto before = settingsBytes();

    getXClient().move (main.window, 260, 170);
    pumpFor (300);
    EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));

    EXPECT_TRUE (programLog().loadFileAsString().contains ("settings could not be saved")) << "no save was tried at the quit";
    EXPECT_TRUE (settingsBytes() == before) << "the settings file changed";
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1)
        << "something besides the settings file was left";
    EXPECT_EQ (settingsFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".qorvane-save-*"), 0)
        << "a temporary file was left";
}

// A settings folder that cannot be made (a file in its place): the file stays
// as it is, the banner says the settings are not saved until a save succeeds,
// and the quit says why on standard error.
TEST_F (StandaloneProgram, SettingsThatCannotBeSavedAreReportedAndRetried)
{
    const auto folder = settingsFile().getParentDirectory();
    ASSERT_TRUE (folder.getParentDirectory().createDirectory());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    startProgram();
    const auto main = waitForMainWindow();
    cancelFirstRunChooser();   // a change to save

    EXPECT_TRUE (bannerSays (main, "Settings could not be saved."));
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");

    // Once the folder can be made, a later save succeeds and the line goes.
    ASSERT_TRUE (folder.deleteFile());
    EXPECT_TRUE (bannerSays (main, "Check your audio settings before unmuting."));
    EXPECT_TRUE (settingsFile().existsAsFile());
    EXPECT_TRUE (readSettings()->getBoolValue (SettingsKeys::recordingsFolderPrompted, false));

    // And at the quit, while the file cannot be written, the reason is told.
    ASSERT_TRUE (folder.deleteRecursively());
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    getXClient().move (main.window, 260, 170);
    pumpFor (300);
    EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
    EXPECT_TRUE (programLog().loadFileAsString().contains ("could not be saved")) << programLog().loadFileAsString();
}

// A home whose path is not UTF-8 (an account from an older Latin-1 system, a
// mount with legacy names): JUCE builds the settings file, the preset folder
// and the documents folder from it without checking it. The program knows
// none of them then: it starts as on a first run (the settings file there is
// not read), says from the start that its settings could not be saved, keeps
// them for the run, tries no save, proposes no recordings folder of its own,
// and its preset bar has nothing to step to (">" once ended the program: a
// name resolved under the folder JUCE made walked up JUCE's paths until the
// stack was gone). Nothing on disk is written, moved or removed.
// JUCE also reads the home by itself (the font folders it scans for the first
// typeface, the places its file browser lists), and for a byte 0x80, or 0xC0,
// 0xE0 or 0xF0 before an ASCII byte, its copy of the path wrote past its end:
// the program crashed at start or at the quit, or hung at the quit.
TEST_F (StandaloneProgram, AHomeWhosePathIsNotUtf8WritesNothingAndKeepsRunning)
{
    const auto testHome = RawNames::pathOf (home->getFolder());
    const auto log = RawNames::pathOf (programLog());
    const std::pair<std::string, const char*> homes[] {
        { "h\xe9", "ending in byte 0xE9" }, { "h\xc3", "ending in byte 0xC3" },
        { "l\xe0-bas", "a Latin-1 \"a\" with a grave accent (0xE0) before ASCII" }, { "\xc0" "A", "byte 0xC0 before ASCII" },
        { "\x80" + std::string ("home-of-an-account-from-an-older-system-whose-name-runs-on-for-a-while"), "byte 0x80 before a long name" } };
    const std::string settingsText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"recordingsFolderPrompted\" val=\"1\"/>\n</PROPERTIES>\n");
    const auto everythingButTheLog = [&]
    {
        auto tree = RawNames::treeWithout (testHome, ".cache");
        tree.erase (log);
        return tree;
    };

    for (const auto& [name, description] : homes)
    {
        SCOPED_TRACE (description);
        RawNames raw;
        const auto badHome = testHome + "/" + name;
        ASSERT_TRUE (raw.folder (badHome));

        // What that user has: settings that would skip the first-run prompt,
        // a preset of their own, a documents folder.
        for (const auto* folder : { "/.config", "/.config/QORVANE", "/.config/vyrnox", "/.config/vyrnox/QORVANE",
                                    "/.config/vyrnox/QORVANE/Presets", "/.config/vyrnox/QORVANE/Presets/User", "/Documents" })
            ASSERT_TRUE (raw.folder (badHome + folder));

        ASSERT_TRUE (raw.file (badHome + "/.config/QORVANE/QORVANE.settings", settingsText.data(), settingsText.size()));
        ASSERT_TRUE (raw.file (badHome + "/.config/vyrnox/QORVANE/Presets/User/Mine.vyr", "VC2!", 4));
        const auto before = everythingButTheLog();
        const auto homeBefore = RawNames::tree (badHome);

        startProgram ({ "HOME=" + badHome });
        const auto main = waitForMainWindow();
        EXPECT_TRUE (bannerSays (main, "Settings could not be saved."));
        cancelFirstRunChooser();

        // The preset bar's ">", then a wait past the time a change is saved.
        clickAt (main.bounds.getX() + 704, main.bounds.getY() + StandaloneContent::bannerHeight + 108);
        pumpFor (SettingsSaver::saveDelayMs + 2000);
        EXPECT_TRUE (app.isRunning()) << "the program ended; it wrote:\n" << programLog().loadFileAsString();
        EXPECT_TRUE (bannerSays (main, "Settings could not be saved."));

        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
        EXPECT_FALSE (programLog().loadFileAsString().contains ("could not be saved")) << "a save was tried";
        EXPECT_EQ (RawNames::changes (before, everythingButTheLog()), "") << "nothing is written, moved or removed";
        EXPECT_EQ (RawNames::changes (homeBefore, RawNames::tree (badHome)), "") << "something was made under that home";
    }
}

// Started from a folder whose path JUCE cannot read, as a program started from
// such a home is (a terminal or a launcher opens there): JUCE copies the
// working directory's path as unchecked as the home's, for every font folder
// it scans and every child program it starts, and its copy wrote past its end
// (the program aborted in malloc at start). It runs, writes nothing there and
// quits cleanly, under that home and under a home of its own.
TEST_F (StandaloneProgram, AWorkingFolderWhosePathIsNotUtf8IsLeftAndTheProgramRuns)
{
    const auto testHome = RawNames::pathOf (home->getFolder());
    const auto folder = testHome + "/\x80" "home-of-an-account-from-an-older-system-whose-name-runs-on-for-a-while";
    RawNames raw;
    ASSERT_TRUE (raw.folder (folder));

    for (const bool homeIsThatFolder : { true, false })
    {
        SCOPED_TRACE (homeIsThatFolder ? "the home is that folder" : "the home is another");
        const auto before = RawNames::tree (folder);

        startProgramWith ({ "/usr/bin/env", "--chdir=" + folder, program.getFullPathName().toStdString() },
                          homeIsThatFolder ? std::vector<std::string> { "HOME=" + folder } : std::vector<std::string> {});
        pumpFor (3000);
        ASSERT_TRUE (app.isRunning()) << "the program ended at start; it wrote:\n" << programLog().loadFileAsString();
        const auto main = waitForMainWindow();
        cancelFirstRunChooser();

        // The preset bar's ">", then a wait past the time a change is saved.
        clickAt (main.bounds.getX() + 704, main.bounds.getY() + StandaloneContent::bannerHeight + 108);
        pumpFor (SettingsSaver::saveDelayMs + 2000);
        EXPECT_TRUE (app.isRunning()) << "the program ended; it wrote:\n" << programLog().loadFileAsString();

        EXPECT_TRUE (exitedCleanly (quitWith (SIGTERM)));
        EXPECT_EQ (RawNames::changes (before, RawNames::tree (folder)), "") << "something was made in that folder";
    }
}
