// Pictures of the editor for review: the processor created as a host creates
// it, prepared at 48 kHz in 256-sample blocks and playing a steady A (110 Hz)
// so that the meters and the tuner have something to show, its editor on the
// desktop, and a PNG of every page and overlay at scale 1 and at scale 2
// (`editor-amps.png`, `editor-amps@2x.png`, ...).
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" qorvane_screenshots [OUTPUT_FOLDER]
//
// The folder defaults to build/screenshots (from the current folder). The
// program runs with HOME in a temporary folder of its own, so the presets it
// installs and the state it keeps never touch a real one, and every run starts
// from the same defaults.
//
// It is a JUCE application rather than a plain main with an initialiser: for an
// application JUCE installs its own X error handler, which a bare X server
// needs. Without a window manager the ICCCM atoms (WM_PROTOCOLS, WM_STATE ...)
// do not exist, JUCE names atom 0 in its requests, and Xlib's default handler
// would end the process on the error.
//
// Exit status: 0 when every picture was written, 1 when one could not be, or
// when a JUCE assertion fired (each is printed), 2 on bad arguments.

#include "EditorHostRun.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/SFXView.h"
#include "views/TunerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr double toneHz = 110.0;          // the open A string
    constexpr float toneAmplitude = 0.25f;    // about -12 dBFS, a guitar played firmly

    // How long the tone plays before a picture: the meters' ballistics settle
    // and the editor's 16 ms timer has drawn them many times over.
    constexpr int settleMs = 400;
    constexpr int tunerSettleMs = 1200;       // the tuner needs a few analysis windows

    //==============================================================================
    // The processor as a host drives it, except that its audio thread is this
    // one: between slices of the message loop, as many blocks as the wall clock
    // says a sound card would have asked for by then.
    class PlayingProcessor
    {
    public:
        PlayingProcessor()
            : processor (static_cast<QorvaneAudioProcessor*> (createPluginFilter())),
              buffer (2, blockSize)
        {
            // A guitar's mono input into a stereo output.
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add (juce::AudioChannelSet::mono());
            buses.outputBuses.add (juce::AudioChannelSet::stereo());
            processor->setBusesLayout (buses);

            processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
            processor->prepareToPlay (sampleRate, blockSize);
        }

        ~PlayingProcessor()
        {
            processor->releaseResources();
        }

        QorvaneAudioProcessor& get() noexcept { return *processor; }

        // Runs the message loop for about that long, the tone playing throughout.
        void playFor (int milliseconds)
        {
            const auto start = juce::Time::getMillisecondCounter();

            if (clockStartMs == 0)
                clockStartMs = start;

            while (juce::Time::getMillisecondCounter() - start < (juce::uint32) milliseconds)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

                const auto elapsedMs = juce::Time::getMillisecondCounter() - clockStartMs;
                const auto due = (juce::int64) ((double) elapsedMs * sampleRate / 1000.0);

                while (samplesPlayed + blockSize <= due)
                    playBlock();
            }
        }

    private:
        void playBlock()
        {
            auto* in = buffer.getWritePointer (0);

            for (int i = 0; i < blockSize; ++i)
                in[i] = toneAmplitude * (float) std::sin (juce::MathConstants<double>::twoPi * toneHz
                                                          * (double) (samplesPlayed + i) / sampleRate);

            buffer.clear (1, 0, blockSize);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            samplesPlayed += blockSize;
        }

        std::unique_ptr<QorvaneAudioProcessor> processor;
        juce::AudioBuffer<float> buffer;
        juce::int64 samplesPlayed = 0;
        juce::uint32 clockStartMs = 0;
    };

    //==============================================================================
    class Screenshots
    {
    public:
        explicit Screenshots (juce::File folder) : outputFolder (std::move (folder)) {}

        bool run()
        {
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            {
                std::fprintf (stderr, "no X display: run it under xvfb-run\n");
                return false;
            }

            if (! outputFolder.createDirectory())
            {
                std::fprintf (stderr, "cannot make the folder %s\n", outputFolder.getFullPathName().toRawUTF8());
                return false;
            }

            PlayingProcessor rig;
            rig.playFor (100);   // the processor's first tick: factory presets installed, the default loaded

            auto* editor = dynamic_cast<QorvaneAudioProcessorEditor*> (rig.get().createEditorIfNeeded());

            if (editor == nullptr)
            {
                std::fprintf (stderr, "the processor made no editor\n");
                return false;
            }

            // No window manager places or decorates it: its content sits at the
            // screen's origin, and the pointer is parked off it so no hover shows.
            const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
            juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            editor->setVisible (true);
            rig.playFor (settleMs);

            bool allWritten = true;
            const auto shoot = [&] (const juce::String& name)
            {
                allWritten = writeSnapshots (*editor, name) && allWritten;
            };

            static constexpr const char* tabNames[] = { "pedals", "amps", "cabs", "sfx" };

            for (int tab = 0; tab < 4; ++tab)
            {
                editor->selectTab (tab);
                rig.playFor (settleMs);
                expect (editor->getCurrentTab() == tab, juce::String ("the page ") + tabNames[tab] + " is not selected");
                shoot (juce::String ("editor-") + tabNames[tab]);
            }

            // The reverb developer card over the effects page.
            editor->selectTab (3);

            if (auto* rack = dynamic_cast<SFXView*> (editor->getPage (3)))
            {
                rack->toggleReverbDevCard();
                rig.playFor (settleMs);
                expect (rack->isReverbDevCardOpen(), "the reverb developer card did not open");
                shoot ("editor-reverb-dev");
                rack->toggleReverbDevCard();
            }
            else
            {
                expect (false, "the effects page is not the rack view");
            }

            // The overlays over the amps page, one at a time.
            editor->selectTab (1);

            editor->toggleTuner();
            rig.playFor (tunerSettleMs);
            expect (editor->isTunerOpen(), "the tuner did not open");
            expect (editor->getTunerCard() != nullptr && editor->getTunerCard()->getNoteText() == "A",
                    "the tuner does not show the A it hears");
            shoot ("editor-tuner");
            editor->toggleTuner();
            rig.playFor (settleMs);

            editor->toggleInfoCard();
            rig.playFor (settleMs);
            expect (editor->isInfoCardOpen(), "the info card did not open");
            shoot ("editor-info");
            editor->toggleInfoCard();
            rig.playFor (settleMs);

            // The 7170 developer card, as the g key shows it over the amps page.
            editor->keyPressed (juce::KeyPress ('G', {}, 'g'));
            rig.playFor (settleMs);
            expect (editor->isDevPanelToggled(), "the 7170 developer card did not open");
            shoot ("editor-7170-dev");
            editor->keyPressed (juce::KeyPress ('G', {}, 'g'));
            rig.playFor (settleMs);

            editor->showOkDialog ("Load Failed", "The file could not be read.", {});
            rig.playFor (settleMs);
            expect (editor->getNumOpenDialogs() == 1, "the dialog did not open");
            shoot ("editor-dialog");

            if (auto* dialog = editor->getTopDialog())
                editor->closeDialog (dialog);

            rig.playFor (50);
            rig.get().editorBeingDeleted (editor);
            delete editor;
            rig.playFor (50);
            return allWritten;
        }

    private:
        bool writeSnapshots (juce::Component& editor, const juce::String& name)
        {
            bool ok = true;

            for (const auto scale : { 1, 2 })
            {
                const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, (float) scale);
                const auto file = outputFolder.getChildFile (name + (scale == 1 ? "" : "@2x") + ".png");
                file.deleteFile();

                juce::FileOutputStream stream (file);
                juce::PNGImageFormat png;

                if (stream.openedOk() && png.writeImageToStream (image, stream))
                {
                    std::printf ("%s (%d x %d)\n", file.getFullPathName().toRawUTF8(), image.getWidth(), image.getHeight());
                }
                else
                {
                    std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
                    ok = false;
                }
            }

            return ok;
        }

        // A state the editor did not reach is reported, and the picture still
        // taken: it shows what the editor did instead.
        static void expect (bool condition, const juce::String& complaint)
        {
            if (! condition)
                std::fprintf (stderr, "warning: %s\n", complaint.toRawUTF8());
        }

        juce::File outputFolder;
    };

    //==============================================================================
    class ScreenshotApplication : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override    { return "qorvane_screenshots"; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        bool moreThanOneInstanceAllowed() override           { return true; }

        void initialise (const juce::String&) override
        {
            const auto arguments = getCommandLineParameterArray();

            if (arguments.size() > 1 || arguments.contains ("--help") || arguments.contains ("-h"))
            {
                std::fprintf (stderr, "usage: qorvane_screenshots [OUTPUT_FOLDER]   (default build/screenshots)\n");
                finish (2);
                return;
            }

            const auto folder = juce::File::getCurrentWorkingDirectory()
                                    .getChildFile (arguments.isEmpty() ? juce::String ("build/screenshots") : arguments[0]);

            juce::Logger::setCurrentLogger (&logger);

            // The work runs here, before the application's message loop starts,
            // and pumps the loop itself. Not from a message: JUCE 7's Linux
            // event loop keeps one list of the callbacks it is calling, which a
            // loop pumped inside one of them overwrites, and the outer loop can
            // then miss the quit message and sleep for good.
            const bool written = Screenshots (folder).run();

            if (logger.assertions > 0)
                std::fprintf (stderr, "%d JUCE assertion(s) fired\n", logger.assertions);

            finish (written && logger.assertions == 0 ? 0 : 1);
        }

        void shutdown() override
        {
            juce::Logger::setCurrentLogger (nullptr);
        }

    private:
        void finish (int exitCode)
        {
            setApplicationReturnValue (exitCode);
            quit();
        }

        EditorHost::AssertionCountingLogger logger;
    };

    juce::JUCEApplicationBase* createApplication()
    {
        return new ScreenshotApplication();
    }
}

int main (int argc, char* argv[])
{
    return EditorHost::runInTemporaryHome (argc, argv, "qorvane-screenshots-", &createApplication);
}
