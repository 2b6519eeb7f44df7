#include "StandaloneSettings.h"

namespace juce::qorvane_standalone
{

juce::PropertiesFile::Options getStandaloneSettingsOptions()
{
    // One lock object for the process: every PropertiesFile made from these
    // options takes it around its reads and writes, and it stands for the
    // file among all processes.
    static juce::InterProcessLock fileLock ("QORVANE.settings");

    juce::PropertiesFile::Options options;
    options.applicationName = "QORVANE";
    options.filenameSuffix = ".settings";
    // An absolute folder: the bare name would put the file in ~/.QORVANE.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("QORVANE").getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = &fileLock;
    return options;
}

juce::File getStandaloneSettingsFile()
{
    return getStandaloneSettingsOptions().getDefaultFile();
}

} // namespace juce::qorvane_standalone
