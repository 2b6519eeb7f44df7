#include "HostedQorvane.h"

#include <gtest/gtest.h>

#include <iterator>

namespace qorvane::host
{
    namespace
    {
        // The product's 169 parameters, then the bypass parameter that JUCE's VST3 client
        // adds for every plug-in without one of its own.
        constexpr int productParameterCount = 169;
        constexpr int bypassIndex = productParameterCount;
    }

    // One hosted instance and the dump's table, shared by the tests of this suite:
    // they only read.
    class HostedParameters : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            instance = createInstance (48000.0, 256, instanceError);
            table = readParameterTable (getParameterTable(), tableError);
        }

        static void TearDownTestSuite()
        {
            instance.reset();
            table.clear();
        }

        void SetUp() override
        {
            ASSERT_NE (instance, nullptr) << instanceError;
        }

        static juce::AudioPluginInstance& plugin()             { return *instance; }
        static juce::AudioProcessorParameter& parameter (int i) { return *plugin().getParameters()[i]; }

        static juce::String defaultText (int i)
        {
            auto& p = parameter (i);
            return p.getText (p.getDefaultValue(), 1024);
        }

        static inline std::unique_ptr<juce::AudioPluginInstance> instance;
        static inline juce::String instanceError;
        static inline std::vector<ParameterRow> table;
        static inline juce::String tableError;
    };

    TEST_F (HostedParameters, ProductParametersThenJuceBypassAtTheEnd)
    {
        ASSERT_EQ (plugin().getParameters().size(), productParameterCount + 1);

        auto& bypass = parameter (bypassIndex);
        EXPECT_EQ (bypass.getName (100), "Bypass");
        EXPECT_EQ (plugin().getBypassParameter(), &bypass);
        EXPECT_EQ (bypass.getDefaultValue(), 0.0f);
        EXPECT_TRUE (bypass.isAutomatable());
        EXPECT_EQ (getGroupPath (plugin(), bypass), "") << "the bypass belongs to no group of the product";
    }

    // Fixed points of the layout, independent of the dump, so that a dump and a layout
    // that went wrong together are still caught.
    TEST_F (HostedParameters, KnownNamesAndTextsAtTheirHostIndices)
    {
        ASSERT_EQ (plugin().getParameters().size(), productParameterCount + 1);

        struct Expected { int index; const char* name; const char* defaultText; };

        const Expected known[] = {
            { 0,           "Input",              nullptr },
            { 2,           "Gate",               "OFF" },
            { 7,           "Amp Selected",       nullptr },
            { 119,         "FLOOD Reverb Power", nullptr },
            { 168,         "MO/ST",              "MO" },
            { bypassIndex, "Bypass",             "Off" },
        };

        for (const auto& e : known)
        {
            SCOPED_TRACE ("host index " + std::to_string (e.index));
            EXPECT_EQ (parameter (e.index).getName (100), juce::String (e.name));

            if (e.defaultText != nullptr)
            {
                EXPECT_EQ (defaultText (e.index), juce::String (e.defaultText));
            }
        }
    }

    TEST_F (HostedParameters, SeventyTwoProductParametersAreNotAutomatable)
    {
        ASSERT_EQ (plugin().getParameters().size(), productParameterCount + 1);

        int notAutomatable = 0;

        for (int i = 0; i < productParameterCount; ++i)
            if (! parameter (i).isAutomatable())
                ++notAutomatable;

        EXPECT_EQ (notAutomatable, 72);
    }

    // The groups a host shows (JUCE builds them from the plug-in's VST3 units), each
    // holding one contiguous run of host indices, in layout order.
    TEST_F (HostedParameters, NineTopLevelGroupsInLayoutOrder)
    {
        struct ExpectedGroup { const char* name; int size; };

        const ExpectedGroup expected[] = {
            { "General", 7 }, { "Amps", 29 }, { "Delay", 10 }, { "Reverb", 74 }, { "Chorus", 5 },
            { "Pedals", 13 }, { "Cabs", 13 }, { "EQ", 13 }, { "Advanced", 5 },
        };

        const auto& tree = plugin().getParameterTree();
        const auto groups = tree.getSubgroups (false);
        ASSERT_EQ (groups.size(), (int) std::size (expected));
        EXPECT_EQ (tree.getSubgroups (true).size(), groups.size()) << "no group holds another";

        int firstIndex = 0;

        for (int g = 0; g < groups.size(); ++g)
        {
            SCOPED_TRACE (expected[g].name);
            EXPECT_EQ (groups[g]->getName(), juce::String (expected[g].name));

            const auto members = groups[g]->getParameters (true);
            ASSERT_EQ (members.size(), expected[g].size);

            for (int m = 0; m < members.size(); ++m)
                EXPECT_EQ (members[m]->getParameterIndex(), firstIndex + m);

            firstIndex += expected[g].size;
        }

        EXPECT_EQ (firstIndex, productParameterCount);

        // Besides the groups, the root holds the bypass alone.
        juce::Array<juce::AudioProcessorParameter*> atRoot;

        for (const auto* node : tree)
            if (auto* p = node->getParameter())
                atRoot.add (p);

        ASSERT_EQ (atRoot.size(), 1);
        EXPECT_EQ (atRoot.getFirst()->getParameterIndex(), bypassIndex);
    }

    // Every parameter as the product's own table describes it, against what the host reads
    // back through the VST3 interfaces: the published ID, the name, the text of the default
    // value (made by the plug-in's text function), automation and the group.
    TEST_F (HostedParameters, EveryParameterMatchesTheProductTable)
    {
        ASSERT_TRUE (tableError.isEmpty()) << tableError;
        ASSERT_EQ ((int) table.size(), productParameterCount) << "lines in " << getParameterTable().getFullPathName();
        ASSERT_EQ (plugin().getParameters().size(), productParameterCount + 1);

        for (int i = 0; i < productParameterCount; ++i)
        {
            const auto& row = table[(size_t) i];
            SCOPED_TRACE ("host index " + std::to_string (i) + ", " + row.id.toStdString());
            ASSERT_EQ (row.index, i) << "the table is not in host index order";

            auto& p = parameter (i);
            EXPECT_EQ (p.getName (100), row.name);
            EXPECT_EQ (defaultText (i), row.defaultText);
            EXPECT_EQ (p.isAutomatable(), row.automatable);
            EXPECT_EQ (getGroupPath (plugin(), p), row.groupPath);

            if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p))
            {
                EXPECT_EQ (withId->getParameterID(), getPublishedParameterId (row.id));
            }
            else
            {
                ADD_FAILURE() << "a hosted parameter without an ID";
            }
        }
    }
}

