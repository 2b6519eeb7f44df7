#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The catalogues built from the resources compiled into the program. All
// functions are free, stateless apart from the function-local catalogue, and
// callable from any thread; nothing here copies or decodes sample data.

struct EmbeddedResource
{
    juce::String resourceName;
    juce::String fileName;
    const void* data = nullptr;
    int size = 0;
};

struct FactoryCabIR
{
    const void* data = nullptr; // WAV file bytes in the program's constant data
    size_t size = 0;
    juce::String name;          // display name: the file name without its extension
    int sortKey = 0;            // parseFactoryCabKey of the file name
    double seconds = 0.0;       // the response's length, from its header
};

// Every resource whose file name ends with suffix (ignoring case) and that has
// data, in natural file-name order.
std::vector<EmbeddedResource> getEmbeddedResources (const juce::String& suffix);

// The resource with that name (for example "MontserratMedium_ttf"), or an entry
// without data when there is none.
EmbeddedResource getEmbeddedResource (const char* resourceName);

// Whether the bytes hold an XML document (binary-wrapped or plain text) whose
// root tag equals tag, ignoring case.
bool hasXmlRootTag (const void* data, int size, const juce::String& tag);

// The factory cabinet catalogue: cabinet index k (1-based) is entry k - 1.
const std::vector<FactoryCabIR>& getFactoryCabIRs();
int getNumFactoryCabIRs();

// The catalogue's order: sort key first, then the name in natural order.
void sortFactoryCabCatalogue (std::vector<FactoryCabIR>& catalogue);

// Sort key of a cabinet file name: the number of "Vyr Cab N.wav", else INT_MAX.
int parseFactoryCabKey (const juce::String& fileName);

// The header check a cabinet WAV must pass to enter the catalogue: RIFF/WAVE,
// a "fmt " chunk with PCM or IEEE float, 1 or 2 channels, 8 to 384 kHz and 16,
// 24 or 32 bits, and a non-empty "data" chunk, every chunk inside the bytes.
bool isAcceptedCabWav (const void* data, size_t size);

// The length in seconds of an accepted cabinet WAV: its sample frames over its rate.
double cabWavSeconds (const void* data, size_t size);
