// What the editor costs the user's machine: how long it takes to open and to
// switch pages, the memory it adds, and the processor time it uses while it
// only sits there and while audio plays. Two processors are created as a host
// creates them (createPluginFilter) and prepared at 48 kHz in 256-sample
// blocks; their editors are put in a window of a host's own, on the desktop:
//
//   open-first         the process's first editor: from createEditorIfNeeded
//                      to the end of the first paint of the window holding it
//   memory-first       resident memory (and heap) the first editor added, once
//                      it has run for a second
//   pages-ready        how long after createEditorIfNeeded the pictures of
//                      every page are decoded (the hidden pages' decode on the
//                      editor's threads after its first frame)
//   tab-switch-cold    the first editor, once settled: selectTab on each page
//                      not shown yet, to the end of the first frame that paints
//                      the whole new page (its first showing in this editor)
//   tab-switch-warm    the same, twice round all four pages
//   memory-all-shown   resident memory (and heap) the first editor has added
//                      once every page and both amp models have been shown,
//                      and it has run for a second since
//   second             a second instance's editor opened beside the first: its
//                      time and memory, which images and fonts shared per
//                      process keep small
//   reopen             editors closed and opened again on the second processor
//   idle               with the second processor gone: the process's CPU time
//                      (every thread) over wall time with the first editor
//                      open, no audio and no mouse, and the frames it painted
//   rack-audio         the first editor on the effects (rack) page while a
//                      thread of ours plays the host's audio thread: the guitar
//                      performance through processBlock, 256 samples at 48 kHz,
//                      on the clock. The process's CPU time without that
//                      thread's own, over wall time
//   rack-audio-no-editor  the same with the editor closed
//   rack-audio-editor-share  the difference, what the open editor costs while
//                      audio runs: the message thread's work for it (meters,
//                      timers, painting) and anything else it sets going, such
//                      as JUCE's timer thread waking for its timers. The audio
//                      thread's own time is the same work either way, only
//                      noisier than the difference sought, so it is left out
//                      of both sides; the raw difference is printed beside it.
//                      The X server's drawing runs in its own process and is
//                      not counted
//   idle-no-editor     the same as idle once the editor is closed and the
//                      audio stopped: the processor's own timers
//   idle-editor-share  the difference, what the open editor costs
//
// Each case prints one line of key=value pairs; a table at the end sets the
// figures against the budgets and says PASS or MISS. It is no test: it exits 0
// whatever the verdicts. Run it under Xvfb (a bare one has no window manager):
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/editor/qorvane_editor_bench
//     [--seconds S]   length of each CPU measurement (default 5)
//     [--repeats N]   reopened editors timed (default 10)
//
// Like the screenshots tool it is a JUCE application, so that JUCE installs its
// X error handler for the requests that name a window manager's missing atoms,
// and it runs with HOME in a temporary folder of its own.

#include "../BudgetSummary.h"
#include "EditorHostRun.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"

#include "GuitarPhrase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <malloc.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double benchRate = 48000.0;
    constexpr int benchBlock = 256;

    // The budgets.
    constexpr double openBudgetMs = 150.0;
    constexpr double firstEditorBudgetMB = 64.0;
    constexpr double secondEditorBudgetMB = 8.0;
    constexpr double idleBudgetCoreFraction = 0.02;
    constexpr double tabSwitchBudgetMs = 30.0;
    constexpr double rackAudioBudgetCoreFraction = 0.03;

    constexpr int ampsTab = 1;
    constexpr int rackTab = 3;

    // An editor runs this long after its first frame before its memory is read
    // and before the idle measurement starts: its first timer ticks, lazy
    // caches and the window's buffers are in by then.
    constexpr int settleMs = 1000;

    //==============================================================================
    double millisecondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli> (to - from).count();
    }

    double median (std::vector<double> v)
    {
        if (v.empty())
            return 0.0;

        std::sort (v.begin(), v.end());
        const auto mid = v.size() / 2;
        return v.size() % 2 == 1 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
    }

    double minimum (const std::vector<double>& v)
    {
        return v.empty() ? 0.0 : *std::min_element (v.begin(), v.end());
    }

    double maximum (const std::vector<double>& v)
    {
        return v.empty() ? 0.0 : *std::max_element (v.begin(), v.end());
    }

    double cpuSeconds (clockid_t clock)
    {
        timespec ts {};
        clock_gettime (clock, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
    }

    // The whole process: every thread's CPU time, in seconds.
    double processCpuSeconds()  { return cpuSeconds (CLOCK_PROCESS_CPUTIME_ID); }

    // The calling thread's CPU time, in seconds.
    double threadCpuSeconds()   { return cpuSeconds (CLOCK_THREAD_CPUTIME_ID); }

    // Resident memory as the system counts it (the window's shared-memory
    // image included), from /proc/self/statm; in MB.
    double residentMB()
    {
        long pages = 0, resident = 0;

        if (auto* statm = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
                resident = 0;

            std::fclose (statm);
        }

        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // Bytes the allocator has handed out and not had back, every arena included; in MB.
    double heapMB()
    {
        const auto info = mallinfo2();
        return ((double) info.uordblks + (double) info.hblkhd) / (1024.0 * 1024.0);
    }

    struct MemoryReading
    {
        double rss = 0.0, heap = 0.0;

        static MemoryReading now() { return { residentMB(), heapMB() }; }
        MemoryReading operator- (const MemoryReading& other) const { return { rss - other.rss, heap - other.heap }; }
    };

    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    //==============================================================================
    std::unique_ptr<QorvaneAudioProcessor> createPreparedProcessor()
    {
        std::unique_ptr<QorvaneAudioProcessor> p (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        p->setRateAndBufferSizeDetails (benchRate, benchBlock);
        p->prepareToPlay (benchRate, benchBlock);
        return p;
    }

    // A host's audio thread: processBlock every 256 samples at 48 kHz, on the
    // clock, under the callback lock as JUCE's plug-in wrappers call it, fed the
    // guitar performance on the first input (the second silent). It keeps its
    // own CPU time, so that it can be told apart from the rest of the process.
    class AudioThread
    {
    public:
        explicit AudioThread (QorvaneAudioProcessor& p)
            : processor (p),
              phrase (GuitarPhrase::render (benchRate)),
              buffer (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), benchBlock)
        {
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread()
        {
            keepRunning = false;
            thread.join();
        }

        // This thread's CPU time so far, in seconds.
        double cpuSeconds() const  { return cpuUsed.load(); }

    private:
        void run()
        {
            const auto period = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (benchBlock / benchRate));
            auto next = Clock::now();
            juce::MidiBuffer midi;
            size_t position = 0;

            while (keepRunning)
            {
                buffer.clear();

                for (int i = 0; i < benchBlock; ++i)
                    buffer.setSample (0, i, phrase[(position + (size_t) i) % phrase.size()]);

                position = (position + (size_t) benchBlock) % phrase.size();

                {
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }

                cpuUsed = threadCpuSeconds();

                // Late blocks are not made up in a burst: the clock starts again.
                next = std::max (next + period, Clock::now() - period);
                std::this_thread::sleep_until (next);
            }
        }

        QorvaneAudioProcessor& processor;
        const std::vector<float> phrase;
        juce::AudioBuffer<float> buffer;
        std::atomic<bool> keepRunning { true };
        std::atomic<double> cpuUsed { 0.0 };
        std::thread thread;
    };

    // The window a host puts an editor in. Its paintOverChildren runs at the
    // end of every paint of the window, after the editor and everything on it
    // has drawn: the first one ends the editor's first frame, and the first
    // one whose clip holds the whole watched area ends that area's first frame.
    class HostWindow : public juce::Component
    {
    public:
        explicit HostWindow (juce::AudioProcessorEditor& e) : editor (e)
        {
            setOpaque (true);
            addAndMakeVisible (editor);
            setSize (editor.getWidth(), editor.getHeight());
        }

        ~HostWindow() override
        {
            removeChildComponent (&editor);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
        }

        void paintOverChildren (juce::Graphics& g) override
        {
            const auto now = Clock::now();

            if (framesPainted++ == 0)
                firstFrameEnd = now;

            if (! watchedArea.isEmpty() && ! watchedAreaPainted.has_value() && g.getClipBounds().contains (watchedArea))
                watchedAreaPainted = now;
        }

        std::optional<Clock::time_point> firstFrameEnd;
        int framesPainted = 0;

        juce::Rectangle<int> watchedArea;
        std::optional<Clock::time_point> watchedAreaPainted;

    private:
        juce::AudioProcessorEditor& editor;
    };

    // An editor opened on a processor as a host opens one, and closed as a host
    // closes it.
    class OpenEditor
    {
    public:
        explicit OpenEditor (QorvaneAudioProcessor& p) : processor (p)
        {
            const auto start = Clock::now();
            openedAt = start;
            editor = processor.createEditorIfNeeded();
            createdMs = millisecondsBetween (start, Clock::now());

            if (editor == nullptr)
                return;

            window = std::make_unique<HostWindow> (*editor);
            window->setTopLeftPosition (0, 0);
            window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
            window->setVisible (true);

            const auto deadline = start + std::chrono::seconds (10);

            while (! window->firstFrameEnd.has_value() && Clock::now() < deadline)
                pump (1);

            if (window->firstFrameEnd.has_value())
                firstFrameMs = millisecondsBetween (start, *window->firstFrameEnd);
        }

        ~OpenEditor()
        {
            window.reset();

            if (editor != nullptr)
            {
                processor.editorBeingDeleted (editor);
                delete editor;
            }
        }

        bool opened() const { return firstFrameMs.has_value(); }
        int framesPainted() const { return window != nullptr ? window->framesPainted : 0; }

        QorvaneAudioProcessorEditor* getEditor() const
        {
            return dynamic_cast<QorvaneAudioProcessorEditor*> (editor);
        }

        // Whether every page's pictures are decoded.
        bool arePagesDecoded() const
        {
            if (auto* e = getEditor())
            {
                for (int i = 0; i < 4; ++i)
                    if (auto* page = e->getPage (i); page != nullptr && ! page->arePicturesDecoded())
                        return false;

                return true;
            }

            return false;
        }

        // selectTab, to the end of the first frame that paints the whole new
        // page; nothing when none comes within a second.
        std::optional<double> switchTo (int tab)
        {
            auto* e = getEditor();
            return e != nullptr ? untilPagePainted (tab, [e, tab] { e->selectTab (tab); }) : std::nullopt;
        }

        // A change, to the end of the first frame that paints the whole page
        // afterwards; nothing when none comes within a second.
        std::optional<double> untilPagePainted (int tab, const std::function<void()>& change)
        {
            auto* e = getEditor();
            auto* page = e != nullptr ? e->getPage (tab) : nullptr;

            if (page == nullptr || window == nullptr)
                return std::nullopt;

            window->watchedArea = window->getLocalArea (e, page->getBounds());
            window->watchedAreaPainted.reset();

            const auto start = Clock::now();
            change();

            while (! window->watchedAreaPainted.has_value() && Clock::now() < start + std::chrono::seconds (1))
                pump (1);

            const auto end = window->watchedAreaPainted;
            window->watchedArea = {};

            if (! end.has_value())
                return std::nullopt;

            return millisecondsBetween (start, *end);
        }

        std::chrono::steady_clock::time_point openedAt;

        double createdMs = 0.0;
        std::optional<double> firstFrameMs;

    private:
        QorvaneAudioProcessor& processor;
        juce::AudioProcessorEditor* editor = nullptr;
        std::unique_ptr<HostWindow> window;
    };

    //==============================================================================

    std::string number (double v, const char* unit)
    {
        char text[48];
        std::snprintf (text, sizeof (text), "%.2f %s", v, unit);
        return text;
    }

    std::string percent (double fraction)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.3f %%", fraction * 100.0);
        return text;
    }

    std::string loadAverage()
    {
        const auto text = juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
        return (text.isNotEmpty() ? text.toStdString() : std::string ("?")) + " on "
               + std::to_string (juce::SystemStats::getNumCpus()) + " cpus";
    }

    //==============================================================================
    struct Options
    {
        double idleSeconds = 5.0;
        int reopenRepeats = 10;
    };

    std::optional<Options> parseOptions (const juce::StringArray& args)
    {
        Options o;

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& a = args[i];
            const bool hasValue = i + 1 < args.size();

            if (a == "--seconds" && hasValue)
                o.idleSeconds = args[++i].getDoubleValue();
            else if (a == "--repeats" && hasValue)
                o.reopenRepeats = args[++i].getIntValue();
            else
                return std::nullopt;
        }

        if (o.idleSeconds <= 0.0 || o.reopenRepeats < 0)
            return std::nullopt;

        return o;
    }

    //==============================================================================
    // The cases in order. Everything up to the idle case runs at once, pumping
    // the message loop in short slices. The idle cases run on the application's
    // own message loop instead, which sleeps until something is due, as a host's
    // or the standalone program's does: the slices would poll it every
    // millisecond and count their own polling. A timer marks each phase's end.
    class EditorBench : private juce::Timer
    {
    public:
        EditorBench (const Options& o, std::function<void()> whenDone)
            : options (o), onDone (std::move (whenDone))
        {
        }

        // False when no editor could be shown.
        bool start()
        {
            if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
            {
                std::fprintf (stderr, "no X display: run it under xvfb-run\n");
                return false;
            }

            // Both processors exist before any editor, so that neither editor's
            // figures hold a processor; their first ticks (factory presets
            // installed, the default loaded) are done before anything is measured.
            first = createPreparedProcessor();
            second = createPreparedProcessor();
            pump (500);

            // The process's first editor: fonts, images and the window
            // system's first window all come with it.
            const auto beforeFirst = MemoryReading::now();
            firstEditor = std::make_unique<OpenEditor> (*first);

            if (! firstEditor->opened())
            {
                std::fprintf (stderr, "the first editor never painted\n");
                return false;
            }

            // The settling second, watching for the hidden pages' pictures.
            const auto settled = firstEditor->openedAt + std::chrono::milliseconds (settleMs);

            while (Clock::now() < settled)
            {
                if (! pagesReadyMs.has_value() && firstEditor->arePagesDecoded())
                    pagesReadyMs = millisecondsBetween (firstEditor->openedAt, Clock::now());

                pump (1);
            }

            firstAdded = MemoryReading::now() - beforeFirst;
            firstFrameMs = *firstEditor->firstFrameMs;
            std::printf ("case=open-first create_ms=%.2f first_frame_ms=%.2f\n", firstEditor->createdMs, firstFrameMs);
            std::printf ("case=memory-first rss_mb=%.2f heap_mb=%.2f\n", firstAdded.rss, firstAdded.heap);
            std::printf ("case=pages-ready ms_after_create=%.2f\n", pagesReadyMs.value_or (-1.0));
            std::fflush (stdout);

            measureTabSwitches();
            measureMemoryAllShown (beforeFirst);

            // A second instance's editor beside the first.
            const auto beforeSecond = MemoryReading::now();
            {
                OpenEditor secondEditor (*second);
                pump (settleMs);
                secondAdded = MemoryReading::now() - beforeSecond;
                secondFrameMs = secondEditor.firstFrameMs;
                std::printf ("case=second create_ms=%.2f first_frame_ms=%.2f rss_mb=%.2f heap_mb=%.2f\n", secondEditor.createdMs,
                             secondFrameMs.value_or (-1.0), secondAdded.rss, secondAdded.heap);
            }

            // Closed and opened again, as a user closes and reopens the window.
            for (int i = 0; i < options.reopenRepeats; ++i)
            {
                OpenEditor again (*second);

                if (again.opened())
                    reopenMs.push_back (*again.firstFrameMs);

                pump (50);
            }

            if (! reopenMs.empty())
                std::printf ("case=reopen first_frame_ms_min=%.2f first_frame_ms_median=%.2f repeats=%d\n", minimum (reopenMs),
                             median (reopenMs), (int) reopenMs.size());

            std::fflush (stdout);

            // The first editor and its processor alone from here on, the pointer
            // nowhere near it.
            second.reset();
            const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
            juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
            beginPhase (Phase::settleWithEditor, settleMs);
            return true;
        }

        // Only the window stays: the processors, editors, audio and timer go.
        ~EditorBench() override
        {
            stopTimer();
            audio.reset();
            firstEditor.reset();
            second.reset();
            first.reset();
        }

    private:
        enum class Phase
        {
            settleWithEditor, idleWithEditor,
            settleRackAudio, rackAudioWithEditor,
            settleRackAudioWithout, rackAudioWithout,
            settleWithout, idleWithout
        };

        // Cold: each page the editor has not shown yet, in tab order. Warm:
        // twice round all four, each switch from the page before it. The
        // editor ends on the page it opened on.
        void measureTabSwitches()
        {
            const int openedOn = firstEditor->getEditor()->getCurrentTab();

            std::printf ("case=tab-switch-cold");

            for (int tab = 0; tab < 4; ++tab)
            {
                if (tab == openedOn)
                    continue;

                const auto ms = firstEditor->switchTo (tab);
                coldSwitchMs.push_back (ms.value_or (1000.0));
                std::printf (" to_%d_ms=%.2f", tab, ms.value_or (-1.0));
                pump (100);
            }

            std::printf ("\n");

            for (int round = 0; round < 2; ++round)
            {
                for (int step = 1; step <= 4; ++step)
                {
                    const auto ms = firstEditor->switchTo ((openedOn + step) % 4);
                    warmSwitchMs.push_back (ms.value_or (1000.0));
                    pump (100);
                }
            }

            std::printf ("case=tab-switch-warm max_ms=%.2f median_ms=%.2f switches=%d\n", maximum (warmSwitchMs),
                         median (warmSwitchMs), (int) warmSwitchMs.size());
            std::fflush (stdout);
        }

        // Every page has been shown: the amp model not shown yet is shown as
        // well, as a click on the model switch shows it, and the model the
        // editor opened with comes back. A second later the memory the editor
        // has added since before it opened is read.
        void measureMemoryAllShown (const MemoryReading& beforeFirst)
        {
            auto* model = first->getValueTreeState().getParameter (ParameterSpec::idOf (Param::channelSwitch));
            const int openedOn = firstEditor->getEditor()->getCurrentTab();

            firstEditor->switchTo (ampsTab);
            pump (100);

            if (model != nullptr)
            {
                const auto flip = [model]
                {
                    model->beginChangeGesture();
                    model->setValueNotifyingHost (model->getValue() > 0.5f ? 0.0f : 1.0f);
                    model->endChangeGesture();
                };

                for (int i = 0; i < 2; ++i)
                {
                    firstEditor->untilPagePainted (ampsTab, flip);
                    pump (100);
                }
            }

            firstEditor->switchTo (openedOn);
            pump (settleMs);

            allShownAdded = MemoryReading::now() - beforeFirst;
            std::printf ("case=memory-all-shown rss_mb=%.2f heap_mb=%.2f\n", allShownAdded.rss, allShownAdded.heap);
            std::fflush (stdout);
        }

        // The CPU phases are cut into windows of about a second: the median
        // window is the verdict's figure, so that a passing load on a shared
        // machine does not decide it. Each window keeps the process's CPU time
        // over wall time, and apart from it the audio thread's (when one runs)
        // and the message thread's.
        struct CpuReading
        {
            std::vector<double> process, audioThread, messageThread;   // core fractions
            int frames = 0;

            double typical() const               { return median (process); }
            double typicalWithoutAudio() const
            {
                std::vector<double> rest;

                for (size_t i = 0; i < process.size(); ++i)
                    rest.push_back (process[i] - audioThread[i]);

                return median (rest);
            }
        };

        int numIdleWindows() const { return juce::jmax (1, juce::roundToInt (options.idleSeconds)); }
        int idleWindowMs() const   { return juce::roundToInt (options.idleSeconds * 1000.0 / numIdleWindows()); }

        void beginPhase (Phase p, int milliseconds)
        {
            phase = p;
            phaseFramesStart = firstEditor != nullptr ? firstEditor->framesPainted() : 0;
            startWindow();
            startTimer (milliseconds);
        }

        double audioCpuSeconds() const  { return audio != nullptr ? audio->cpuSeconds() : 0.0; }

        // Runs on the message thread (the timer), so its thread clock is that thread's.
        void startWindow()
        {
            windowWallStart = Clock::now();
            windowCpuStart = processCpuSeconds();
            windowAudioCpuStart = audioCpuSeconds();
            windowMessageCpuStart = threadCpuSeconds();
        }

        // Adds the window just ended to the reading; true once the phase has all its windows.
        bool closeWindow (CpuReading& reading)
        {
            const auto wall = millisecondsBetween (windowWallStart, Clock::now()) / 1000.0;
            reading.process.push_back ((processCpuSeconds() - windowCpuStart) / wall);
            reading.audioThread.push_back ((audioCpuSeconds() - windowAudioCpuStart) / wall);
            reading.messageThread.push_back ((threadCpuSeconds() - windowMessageCpuStart) / wall);
            reading.frames = firstEditor != nullptr ? firstEditor->framesPainted() - phaseFramesStart : 0;
            startWindow();
            return (int) reading.process.size() >= numIdleWindows();
        }

        void printIdle (const char* name, const CpuReading& reading) const
        {
            std::printf ("case=%s seconds=%.1f windows=%d core_percent_median=%.3f core_percent_min=%.3f core_percent_max=%.3f"
                         " message_thread_percent_median=%.3f",
                         name, options.idleSeconds, (int) reading.process.size(), reading.typical() * 100.0,
                         minimum (reading.process) * 100.0, maximum (reading.process) * 100.0,
                         median (reading.messageThread) * 100.0);
            std::printf (firstEditor != nullptr ? " frames=%d\n" : "\n", reading.frames);
            std::fflush (stdout);
        }

        void printRackAudio (const char* name, const CpuReading& reading) const
        {
            std::printf ("case=%s seconds=%.1f windows=%d core_percent_median=%.3f audio_thread_percent_median=%.3f"
                         " rest_percent_median=%.3f message_thread_percent_median=%.3f",
                         name, options.idleSeconds, (int) reading.process.size(), reading.typical() * 100.0,
                         median (reading.audioThread) * 100.0, reading.typicalWithoutAudio() * 100.0,
                         median (reading.messageThread) * 100.0);
            std::printf (firstEditor != nullptr ? " frames=%d\n" : "\n", reading.frames);
            std::fflush (stdout);
        }

        void timerCallback() override
        {
            switch (phase)
            {
                case Phase::settleWithEditor:
                    beginPhase (Phase::idleWithEditor, idleWindowMs());
                    break;

                case Phase::idleWithEditor:
                    if (closeWindow (idleWith))
                    {
                        stopTimer();
                        printIdle ("idle", idleWith);
                        firstEditor->switchTo (rackTab);
                        audio = std::make_unique<AudioThread> (*first);
                        beginPhase (Phase::settleRackAudio, settleMs);
                    }
                    break;

                case Phase::settleRackAudio:
                    beginPhase (Phase::rackAudioWithEditor, idleWindowMs());
                    break;

                case Phase::rackAudioWithEditor:
                    if (closeWindow (rackAudioWith))
                    {
                        stopTimer();
                        printRackAudio ("rack-audio", rackAudioWith);
                        firstEditor.reset();
                        beginPhase (Phase::settleRackAudioWithout, settleMs);
                    }
                    break;

                case Phase::settleRackAudioWithout:
                    beginPhase (Phase::rackAudioWithout, idleWindowMs());
                    break;

                case Phase::rackAudioWithout:
                    if (closeWindow (rackAudioWithout))
                    {
                        stopTimer();
                        printRackAudio ("rack-audio-no-editor", rackAudioWithout);
                        std::printf ("case=rack-audio-editor-share core_percent=%.3f process_difference_percent=%.3f\n",
                                     rackAudioShare() * 100.0,
                                     (rackAudioWith.typical() - rackAudioWithout.typical()) * 100.0);
                        audio.reset();
                        beginPhase (Phase::settleWithout, settleMs);
                    }
                    break;

                case Phase::settleWithout:
                    beginPhase (Phase::idleWithout, idleWindowMs());
                    break;

                case Phase::idleWithout:
                    if (closeWindow (idleWithout))
                    {
                        stopTimer();
                        printIdle ("idle-no-editor", idleWithout);
                        std::printf ("case=idle-editor-share core_percent=%.3f\n",
                                     (idleWith.typical() - idleWithout.typical()) * 100.0);
                        printSummary();
                        onDone();
                    }
                    break;
            }
        }

        // The audio thread's own time is the same work with and without the
        // editor, only noisier than the difference sought: it is left out of
        // both sides.
        double rackAudioShare() const
        {
            return rackAudioWith.typicalWithoutAudio() - rackAudioWithout.typicalWithoutAudio();
        }

        void printSummary() const
        {
            BudgetSummary summary;
            summary.row ("first editor: createEditor to its first frame", number (firstFrameMs, "ms"), "< 150 ms",
                         firstFrameMs < openBudgetMs);
            summary.row ("  every page's pictures decoded, after createEditor (no budget)",
                         pagesReadyMs.has_value() ? number (*pagesReadyMs, "ms") : std::string ("not within a second"), "-",
                         std::nullopt);
            summary.row ("first editor: memory added (resident)",
                         number (firstAdded.rss, "MB") + " (heap " + number (firstAdded.heap, "MB") + ")", "< 64 MB",
                         firstAdded.rss < firstEditorBudgetMB);
            summary.row ("first editor: memory added once every page and both amp models were shown (resident)",
                         number (allShownAdded.rss, "MB") + " (heap " + number (allShownAdded.heap, "MB") + ")", "< 64 MB",
                         allShownAdded.rss < firstEditorBudgetMB);
            summary.row ("second instance's editor: memory added (resident)",
                         number (secondAdded.rss, "MB") + " (heap " + number (secondAdded.heap, "MB") + ")", "< 8 MB",
                         secondAdded.rss < secondEditorBudgetMB);
            summary.row ("second instance's editor: to its first frame (no budget)",
                         secondFrameMs.has_value() ? number (*secondFrameMs, "ms") : std::string ("never painted"), "-",
                         std::nullopt);

            if (! reopenMs.empty())
                summary.row ("reopened editor: to its first frame (median, no budget)", number (median (reopenMs), "ms"), "-",
                             std::nullopt);

            summary.row ("tab switch: selectTab to the page's first frame (cold, max)", number (maximum (coldSwitchMs), "ms"),
                         "< 30 ms", maximum (coldSwitchMs) < tabSwitchBudgetMs);
            summary.row ("tab switch: selectTab to the page's first frame (warm, max)", number (maximum (warmSwitchMs), "ms"),
                         "< 30 ms", maximum (warmSwitchMs) < tabSwitchBudgetMs);

            // The processor keeps timers of its own, editor or not: the editor's
            // share is what the process uses with it open beyond that.
            const auto editorShare = idleWith.typical() - idleWithout.typical();
            summary.row ("open editor, no audio, no mouse: CPU it adds (median)", percent (editorShare) + " of one core", "< 2 %",
                         editorShare < idleBudgetCoreFraction);
            summary.row ("  the process with it open; with none (no budget)",
                         percent (idleWith.typical()) + "; " + percent (idleWithout.typical()), "-", std::nullopt);
            summary.row ("  frames it painted meanwhile (no budget)", std::to_string (idleWith.frames), "-", std::nullopt);

            const auto audioShare = rackAudioShare();
            summary.row ("open editor on the rack page, audio running: CPU it adds (median)",
                         percent (audioShare) + " of one core", "< 3 %", audioShare < rackAudioBudgetCoreFraction);
            summary.row ("  the process with it open; with none; audio thread (no budget)",
                         percent (rackAudioWith.typical()) + "; " + percent (rackAudioWithout.typical()) + "; "
                             + percent (median (rackAudioWith.audioThread)),
                         "-", std::nullopt);
            summary.row ("  message thread with it open; with none (no budget)",
                         percent (median (rackAudioWith.messageThread)) + "; " + percent (median (rackAudioWithout.messageThread)),
                         "-", std::nullopt);
            summary.row ("  frames it painted meanwhile (no budget)", std::to_string (rackAudioWith.frames), "-", std::nullopt);
            summary.print ("target", "measured");
        }

        const Options options;
        std::function<void()> onDone;

        std::unique_ptr<QorvaneAudioProcessor> first, second;
        std::unique_ptr<OpenEditor> firstEditor;

        std::unique_ptr<AudioThread> audio;

        double firstFrameMs = 0.0;
        std::optional<double> secondFrameMs, pagesReadyMs;
        MemoryReading firstAdded, allShownAdded, secondAdded;
        std::vector<double> reopenMs, coldSwitchMs, warmSwitchMs;
        CpuReading idleWith, idleWithout, rackAudioWith, rackAudioWithout;

        Phase phase = Phase::settleWithEditor;
        Clock::time_point windowWallStart;
        double windowCpuStart = 0.0, windowAudioCpuStart = 0.0, windowMessageCpuStart = 0.0;
        int phaseFramesStart = 0;
    };

    //==============================================================================
    class EditorBenchApplication : public juce::JUCEApplication
    {
    public:
        const juce::String getApplicationName() override    { return "qorvane_editor_bench"; }
        const juce::String getApplicationVersion() override { return "1.0"; }
        bool moreThanOneInstanceAllowed() override           { return true; }

        void initialise (const juce::String&) override
        {
            const auto options = parseOptions (getCommandLineParameterArray());

            if (! options.has_value())
            {
                std::fprintf (stderr, "usage: qorvane_editor_bench [--seconds S] [--repeats N]\n"
                                      "  --seconds S   length of each CPU measurement (default 5)\n"
                                      "  --repeats N   reopened editors timed (default 10)\n");
                finish (2);
                return;
            }

            // The first cases run here, before the application's message loop
            // starts, and pump the loop themselves: JUCE 7's Linux event loop
            // keeps one list of the callbacks it is calling, which a loop
            // pumped inside a message overwrites, so that the outer loop can
            // sleep through the quit. The idle cases then run on the loop.
            juce::Logger::setCurrentLogger (&logger);
            loadAtStart = loadAverage();
            bench = std::make_unique<EditorBench> (*options, [this]
            {
                std::printf ("\nload average (1 min) at start %s, at end %s\n", loadAtStart.c_str(), loadAverage().c_str());

                if (logger.assertions > 0)
                    std::printf ("%d JUCE assertion(s) fired (printed above)\n", logger.assertions);

                finish (0);
            });

            if (! bench->start())
                finish (1);
        }

        void shutdown() override
        {
            bench.reset();
            juce::Logger::setCurrentLogger (nullptr);
        }

    private:
        void finish (int exitCode)
        {
            setApplicationReturnValue (exitCode);
            quit();
        }

        EditorHost::AssertionCountingLogger logger;
        std::string loadAtStart;
        std::unique_ptr<EditorBench> bench;
    };

    juce::JUCEApplicationBase* createApplication()
    {
        return new EditorBenchApplication();
    }
}

int main (int argc, char* argv[])
{
    return EditorHost::runInTemporaryHome (argc, argv, "qorvane-editor-bench-", &createApplication);
}
