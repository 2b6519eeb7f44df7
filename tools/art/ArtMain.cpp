// qorvane_art: draws the product's images (see README.md beside this file).
//
//   qorvane_art --out DIR [--sheet FILE.png] [--samples [DIR]] [--only NAME]... [--list]
//
// Everything is drawn with JUCE's software renderer from code, the embedded
// fonts and fixed seeds, so the same sources always give the same bytes.

#include "ArtKit.h"
#include "ArtRegistry.h"
#include "ContactSheet.h"

#include <iostream>

namespace
{
    constexpr int exitFailure = 1;
    constexpr int exitUsage = 2;

    // Printed after the message of every UsageError, so a bad command line always shows the full
    // option list.
    const char* const usage =
        "usage: qorvane_art [--out DIR] [--sheet FILE.png] [--samples [DIR]] [--only NAME]... [--list]\n"
        "  --out DIR        write every product image into DIR (the product's are in Resources/images)\n"
        "  --sheet FILE     also write a contact sheet of every image drawn (keep it out of Resources)\n"
        "  --samples [DIR]  also draw the kit's sample swatches: onto the sheet, and into DIR when given\n"
        "  --only NAME      draw only that image (file name, with or without .png, or resource name); repeatable\n"
        "  --list           print every image's file name, pixel size and page, and draw nothing\n";

    // A type of its own, outside std::exception, so main can answer it with the usage text and
    // exitUsage instead of exitFailure.
    struct UsageError
    {
        juce::String message;
    };

    // A default juce::File() in out, sheet or samplesOut means that output was not asked for;
    // samples can be true with samplesOut empty, in which case the swatches go only onto the
    // sheet.
    struct Options
    {
        juce::File out, sheet, samplesOut;
        bool samples = false, list = false;
        juce::StringArray only;
    };

    // Relative paths are resolved against the working directory at parse time.
    juce::File absolute (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    Options parse (int argc, char* argv[])
    {
        Options options;
        // Skips argv[0], the program's own name.
        const juce::StringArray args (argv + 1, argc - 1);

        // Treats a following argument that starts with "--" as a missing value, so "--out --list"
        // fails instead of writing into a folder named --list; on success it moves i past the
        // value it returns.
        auto valueAfter = [&] (int& i)
        {
            if (i + 1 >= args.size() || args[i + 1].startsWith ("--"))
                throw UsageError { args[i] + " needs a value" };

            return args[++i];
        };

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (arg == "--out")            options.out = absolute (valueAfter (i));
            else if (arg == "--sheet")     options.sheet = absolute (valueAfter (i));
            else if (arg == "--only")      options.only.add (valueAfter (i));
            else if (arg == "--list")      options.list = true;
            else if (arg == "--samples")
            {
                options.samples = true;

                // The folder after --samples is optional: in "--samples --sheet s.png" the next
                // argument starts with "--", so samplesOut stays empty and the swatches are drawn
                // onto the sheet only.
                if (i + 1 < args.size() && ! args[i + 1].startsWith ("--"))
                    options.samplesOut = absolute (args[++i]);
            }
            else
                throw UsageError { "unknown argument " + arg };
        }

        // --samples without a folder does not count as something to do, because on its own it
        // would write nothing.
        if (! options.list && options.out == juce::File() && options.sheet == juce::File() && options.samplesOut == juce::File())
            throw UsageError { "nothing to do: give --out, --sheet, --samples DIR or --list" };

        // Whatever lies in the product's image folder is embedded by the build.
        if (options.out != juce::File())
        {
            // isAChildOf matches at any depth, so a sheet in any subfolder of out is refused as
            // well.
            if (options.sheet != juce::File() && options.sheet.isAChildOf (options.out))
                throw UsageError { "the contact sheet must not go into the product's image folder" };

            // Unlike the sheet, which is a file, the samples folder is also refused when it is out
            // itself.
            if (options.samplesOut != juce::File() && (options.samplesOut == options.out || options.samplesOut.isAChildOf (options.out)))
                throw UsageError { "the samples must not go into the product's image folder" };
        }

        return options;
    }

    struct Job
    {
        juce::String pageName;
        const ArtEntry* entry;
        bool sample;
    };

    bool namedBy (const ArtEntry& entry, const juce::String& name)
    {
        return name == entry.fileName || name == entry.baseName() || name == entry.resourceName();
    }

    // Jobs list product pages in their order, then the sample page when asked for. With --only,
    // the result follows the order of the names given and takes the first match for each name, so
    // a repeated name draws the same image twice.
    std::vector<Job> selectJobs (const std::vector<ArtPage>& product, const ArtPage& samples, const Options& options)
    {
        std::vector<Job> jobs;

        for (const auto& page : product)
            for (const auto& entry : page.entries)
                jobs.push_back ({ page.name, &entry, false });

        if (options.samples)
            for (const auto& entry : samples.entries)
                jobs.push_back ({ samples.name, &entry, true });

        if (options.only.isEmpty())
            return jobs;

        std::vector<Job> chosen;

        for (const auto& name : options.only)
        {
            auto found = std::find_if (jobs.begin(), jobs.end(), [&] (const Job& j) { return namedBy (*j.entry, name); });

            if (found == jobs.end())
                throw UsageError { "no image is named " + name + " (--list shows them; samples need --samples)" };

            chosen.push_back (*found);
        }

        return chosen;
    }

    // Writes the bytes unless the file already holds them, so an unchanged
    // image keeps its time and the build does not embed it again.
    bool writeIfChanged (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        juce::MemoryBlock existing;

        // If the file exists but cannot be read, the comparison is skipped and the file is
        // rewritten.
        if (file.existsAsFile() && file.loadFileAsData (existing) && existing == bytes)
            return false;

        if (! file.getParentDirectory().createDirectory().wasOk())
            throw std::runtime_error ("cannot create " + file.getParentDirectory().getFullPathName().toStdString());

        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());

        return true;
    }

    int run (const Options& options)
    {
        // --list still goes through selectJobs, so --only narrows the listing and an unknown name
        // fails there too.
        const auto product = getProductArt();
        const auto samples = getSampleArt();
        const auto jobs = selectJobs (product, samples, options);

        if (options.list)
        {
            for (const auto& job : jobs)
                std::cout << job.entry->fileName << ' ' << job.entry->pixelWidth() << 'x' << job.entry->pixelHeight()
                          << ' ' << job.pageName << '\n';

            return 0;
        }

        std::vector<SheetItem> sheetItems;
        int written = 0, unchanged = 0;

        for (const auto& job : jobs)
        {
            juce::Image image;

            try
            {
                image = renderArt (*job.entry);
            }
            catch (const ArtKit::RuleBroken& e)
            {
                // Only rule breaks get the image's file name added; any other exception reaches
                // main unchanged.
                throw std::runtime_error (job.entry->fileName.toStdString() + ": " + e.what());
            }

            // An image whose folder is empty is drawn but not written; it still counts in the
            // total and can still go onto the sheet.
            const auto folder = job.sample ? options.samplesOut : options.out;

            if (folder != juce::File())
                (writeIfChanged (folder.getChildFile (job.entry->fileName), encodePng (image)) ? written : unchanged) += 1;

            if (options.sheet != juce::File())
                sheetItems.push_back ({ job.pageName, job.entry, image });
        }

        // The sheet is written only after every image has rendered, so a failing image leaves no
        // new sheet; its own write is not counted.
        if (options.sheet != juce::File())
            writeIfChanged (options.sheet, encodePng (makeContactSheet (sheetItems)));

        // For example, twelve images run with only --sheet report 12 drawn, 0 written and 0
        // unchanged.
        std::cout << "qorvane_art: " << jobs.size() << " images drawn, " << written << " written, "
                  << unchanged << " unchanged";

        if (options.sheet != juce::File())
            std::cout << "; contact sheet " << options.sheet.getFullPathName();

        std::cout << std::endl;
        return 0;
    }
}

int main (int argc, char* argv[])
{
    try
    {
        const auto options = parse (argc, argv);
        // Arguments are parsed before JUCE is initialised, so a usage error returns without
        // starting it; the initialiser lives until run returns.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        return run (options);
    }
    catch (const UsageError& e)
    {
        std::cerr << "qorvane_art: " << e.message << "\n" << usage;
        // Exit code 2 keeps bad command lines apart from drawing or writing failures, which return
        // 1.
        return exitUsage;
    }
    catch (const std::exception& e)
    {
        std::cerr << "qorvane_art: " << e.what() << std::endl;
        return exitFailure;
    }
}
