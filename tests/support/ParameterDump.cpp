// Writes one line per parameter of a freshly made processor: host index, ID,
// display name, default value text, automatable (1/0), group name. The host
// test compares a loaded bundle against this file.

#include "processor/QorvaneAudioProcessor.h"

#include <iostream>
#include <memory>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: qorvane_paramdump <output.tsv>\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());

    juce::String text;
    const auto& parameters = processor->getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto* group = processor->getParameterTree().getGroupsForParameter (p).getLast();

        text << i << '\t'
             << (ranged != nullptr ? ranged->getParameterID() : juce::String()) << '\t'
             << p->getName (1024) << '\t'
             << p->getText (p->getDefaultValue(), 1024) << '\t'
             << (p->isAutomatable() ? 1 : 0) << '\t'
             << (group != nullptr ? group->getName() : juce::String()) << '\n';
    }

    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));

    if (! out.replaceWithText (text))
    {
        std::cerr << "cannot write " << out.getFullPathName() << "\n";
        return 1;
    }

    return 0;
}
