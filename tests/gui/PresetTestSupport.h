#pragma once

// What the preset tests share: a provider that stands in for the processor
// over a temporary preset folder, an editor stand-in on the desktop with the
// controller's bar where the editor puts it, and ways to reach the dialogs
// and the list that the controller opens.

#include "GuiTestSupport.h"

#include "presets/Controller.h"
#include "presets/PresetBar.h"
#include "presets/PresetDialogs.h"
#include "presets/PresetListPopup.h"

namespace PresetTest
{
    using vyrnox::presets::Controller;
    using vyrnox::presets::ModalOverlay;

    // A key let go, as the peer of the component's window reports it to the
    // focused component (keyStateChanged with isKeyDown false).
    inline bool releaseKey (juce::Component& component)
    {
        auto* peer = component.getPeer();
        return peer != nullptr && peer->handleKeyUpOrDown (false);
    }

    // Presets are text files "preset:<sound>" in a real folder (the listing
    // reads the disk); a load makes their sound the playing one, a save writes
    // the playing sound. The current name and the modified flag are what the
    // processor would hold.
    class FakeProvider : public vyrnox::presets::Provider
    {
    public:
        FakeProvider()
        {
            // Inside this process's own HOME: CTest runs test processes in
            // parallel, and a name picked in the shared temporary folder can
            // be picked by two of them at once.
            root = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                       .getNonexistentChildFile ("presets", "", false);
            root.createDirectory();
        }

        ~FakeProvider() override   { root.deleteRecursively(); }

        juce::File getPresetRoot() const override   { return root; }

        juce::File resolvePresetFile (const juce::String& name) const override
        {
            auto n = name.trim().replace ("\\", "/");

            if (n.isEmpty() || n.startsWith ("/") || n.endsWith ("/") || n.contains ("..") || n.contains (":"))
                return {};

            if (! n.contains ("/"))
                n = "User/" + n;

            // Folders and files match ignoring case, as on the product's home
            // system; the exact spelling first, as the product resolves it.
            if (const auto exact = root.getChildFile (n + ".vyr"); exact.existsAsFile())
                return exact;

            const auto folder = n.upToFirstOccurrenceOf ("/", false, false);
            const auto leafFile = n.fromFirstOccurrenceOf ("/", false, false) + ".vyr";

            for (const auto& dir : root.findChildFiles (juce::File::findDirectories, false, "*"))
                if (dir.getFileName().equalsIgnoreCase (folder))
                    for (const auto& file : dir.findChildFiles (juce::File::findFiles, false, "*"))
                        if (file.getFileName().equalsIgnoreCase (leafFile))
                            return file;

            return root.getChildFile (n + ".vyr");
        }

        bool loadPreset (const juce::String& name) override
        {
            const auto file = resolvePresetFile (name);
            const auto text = file.loadFileAsString();

            if (! file.existsAsFile() || ! text.startsWith ("preset:"))
                return false;

            loads.add (name);
            sound = text.fromFirstOccurrenceOf ("preset:", false, false);
            current = name;
            currentModified = false;
            return true;
        }

        bool savePreset (const juce::String& name, bool overwrite) override
        {
            const auto file = resolvePresetFile (name);

            if (failSaves || ! file.getParentDirectory().getFileName().equalsIgnoreCase ("User") || (file.existsAsFile() && ! overwrite))
                return false;

            file.getParentDirectory().createDirectory();

            if (! file.replaceWithText ("preset:" + sound))
                return false;

            saves.add (name + (overwrite ? " (overwrite)" : ""));
            current = name;
            currentModified = false;
            return true;
        }

        bool deletePreset (const juce::String& name) override
        {
            const auto file = resolvePresetFile (name);

            if (failDeletes || isReadOnly (name) || ! file.getParentDirectory().getFileName().equalsIgnoreCase ("User") || ! file.existsAsFile())
                return false;

            deletes.add (name);
            return file.deleteFile();
        }

        bool isReadOnly (const juce::String& name) const override
        {
            const auto n = name.trim().replace ("\\", "/");

            if (n.isEmpty())
                return false;

            return ! n.contains ("/") || n.startsWithIgnoreCase ("Factory/") || n.startsWithIgnoreCase ("Qor/");
        }

        // Writes a preset file with its own sound (the name).
        juce::File addPreset (const juce::String& name)
        {
            auto file = root.getChildFile (name + ".vyr");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("preset:" + name);
            return file;
        }

        juce::File root;
        juce::String sound { "initial" };       // what plays
        juce::String current { "Factory/Default" };
        bool currentModified = false;
        bool failSaves = false, failDeletes = false;
        juce::StringArray loads, saves, deletes;
    };

    // The editor's stand-in: a grey window that records the keys that reach it.
    class Host : public juce::Component
    {
    public:
        Host()
        {
            setSize (992, 720);
            setWantsKeyboardFocus (true);
        }

        void paint (juce::Graphics& g) override   { g.fillAll (colour); }

        bool keyPressed (const juce::KeyPress& key) override
        {
            keys.add (key.getTextDescription());
            return true;
        }

        static inline const juce::Colour colour { 0xff608060 };
        juce::StringArray keys;
    };

    inline const juce::Rectangle<int> barBounds { 272, 88, 448, 40 };

    // A controller over the provider's folder, shown in a host on the desktop,
    // following the fake processor's current preset as the editor would.
    class PresetFixture : public ::testing::Test
    {
    protected:
        void makeController()
        {
            host = std::make_unique<Host>();
            GuiTest::showOnDesktop (*host);

            controller = std::make_unique<Controller> (provider, *host, Controller::Style(), Controller::Options());
            controller->getBar().setBounds (barBounds);

            controller->getHooks().readCurrentPreset = [this]
            {
                return Controller::CurrentPreset { provider.current, provider.currentModified };
            };

            controller->rescanAndReselect();
        }

        void TearDown() override
        {
            controller.reset();
            host.reset();
            GuiTest::pump (30);
        }

        // What the processor plays, pushed to the controller as the editor does.
        void setPlaying (const juce::String& name, bool modified = false)
        {
            provider.current = name;
            provider.currentModified = modified;
            controller->setCurrentPreset (name, modified);
        }

        Controller::Bar& bar()                  { return controller->getBar(); }
        juce::String barText()                  { return bar().getDisplayButton().getButtonText(); }

        // Mouse-down fires the bar's buttons.
        void clickBar (juce::Button& button)
        {
            GuiTest::click (button, button.getLocalBounds().getCentre().toFloat());
        }

        juce::StringArray flatNames() const
        {
            juce::StringArray names;

            for (const auto& e : controller->getFlatEntries())
                names.add (e.name);

            return names;
        }

        // The newest open dialog of a type, or null.
        template <typename Dialog>
        Dialog* topDialog() const
        {
            const auto dialogs = controller->getOpenDialogs();

            for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
                if (! (*it)->hasChosen())
                    return dynamic_cast<Dialog*> ((*it)->getContent());

            return nullptr;
        }

        // Waits until no dialog is open any more.
        bool dialogsGone()
        {
            return GuiTest::pumpUntil ([this] { return controller->getOpenDialogs().empty(); });
        }

        void clickButton (juce::Button& button)
        {
            GuiTest::click (button, button.getLocalBounds().getCentre().toFloat());
        }

        // Types text into whatever has the keyboard focus.
        void type (const juce::String& text)
        {
            for (auto c : text)
                GuiTest::pressKey (*host, juce::KeyPress ((int) c, {}, c));
        }

        FakeProvider provider;
        std::unique_ptr<Host> host;
        std::unique_ptr<Controller> controller;
    };
}
