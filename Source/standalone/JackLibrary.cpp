/*
 * Loads libjack at run time with dlopen and fills every JackLibrary function pointer from it with
 * dlsym, then turns off libjack's own error and info output. get() runs the load once and hands
 * out the filled table, or null when anything is missing. listAudioPorts uses the loaded functions
 * to ask a client's server for its audio ports, splitting each name into client and port parts.
 */
#include "JackLibrary.h"

#include "processor/WellFormedUtf8.h"

#include <dlfcn.h>

namespace juce::qorvane_standalone
{

namespace
{
    // Casts dlsym's result to the pointer's own type; false when the symbol is absent, which
    // leaves the pointer null.
    template <typename Function>
    bool find (void* library, const char* symbol, Function& function)
    {
        function = reinterpret_cast<Function> (dlsym (library, symbol));
        return function != nullptr;
    }

    // libjack reports a server it cannot reach on stderr, and the program asks
    // whenever it looks for devices: a machine without a running server would
    // fill its log.
    void sayNothing (const char*) {}

    bool load (JackLibrary& jack)
    {
        // The versioned name is tried first, then the unversioned one; RTLD_NOW resolves every
        // symbol at open, so an incomplete library fails here rather than on a later call.
        void* library = dlopen ("libjack.so.0", RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            library = dlopen ("libjack.so", RTLD_NOW | RTLD_LOCAL);

        if (library == nullptr)
            return false;

        // The && chain stops at the first missing symbol, so some pointers may stay null; get()
        // then returns null and none of them is reached.
        const auto complete = find (library, "jack_client_open", jack.clientOpen)
                           && find (library, "jack_client_close", jack.clientClose)
                           && find (library, "jack_activate", jack.activate)
                           && find (library, "jack_deactivate", jack.deactivate)
                           && find (library, "jack_get_sample_rate", jack.getSampleRate)
                           && find (library, "jack_get_buffer_size", jack.getBufferSize)
                           && find (library, "jack_get_ports", jack.getPorts)
                           && find (library, "jack_free", jack.freeMemory)
                           && find (library, "jack_port_register", jack.portRegister)
                           && find (library, "jack_port_name", jack.portName)
                           && find (library, "jack_port_get_buffer", jack.portGetBuffer)
                           && find (library, "jack_port_get_connections", jack.portGetConnections)
                           && find (library, "jack_port_by_name", jack.portByName)
                           && find (library, "jack_port_by_id", jack.portById)
                           && find (library, "jack_port_get_latency_range", jack.portGetLatencyRange)
                           && find (library, "jack_connect", jack.connect)
                           && find (library, "jack_set_process_callback", jack.setProcessCallback)
                           && find (library, "jack_set_graph_order_callback", jack.setGraphOrderCallback)
                           && find (library, "jack_set_xrun_callback", jack.setXRunCallback)
                           && find (library, "jack_set_port_connect_callback", jack.setPortConnectCallback)
                           && find (library, "jack_on_info_shutdown", jack.onInfoShutdown)
                           && find (library, "jack_set_error_function", jack.setErrorFunction)
                           && find (library, "jack_set_info_function", jack.setInfoFunction);

        if (! complete)
            return false;

        // Both handlers go in before any client is opened, so every later libjack message is
        // dropped.
        jack.setErrorFunction (sayNothing);
        jack.setInfoFunction (sayNothing);
        return true;
    }
}

const JackLibrary* JackLibrary::get()
{
    // A function-local static is initialised once even when threads call get() together; a failed
    // load is cached as null and never retried.
    static const auto library = []
    {
        static JackLibrary loaded;
        // Static, so the returned address outlives the lambda and stays valid for the process.
        return load (loaded) ? &loaded : nullptr;
    }();

    return library;
}

std::vector<JackLibrary::Port> JackLibrary::listAudioPorts (jack_client_t* client, unsigned long flags) const
{
    std::vector<Port> ports;

    if (client == nullptr)
        return ports;

    // Null when no port matches; otherwise a null-terminated array that must go back through
    // jack_free.
    if (const char** names = getPorts (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        for (auto** name = names; *name != nullptr; ++name)
        {
            // For "system:capture_1": client "system", shortName "capture_1", and name keeps the
            // raw bytes.
            if (const auto text = WellFormedUtf8::toString (*name))
                ports.push_back ({ *name,
                                   text->upToFirstOccurrenceOf (":", false, false),
                                   text->fromFirstOccurrenceOf (":", false, false) });
        }

        freeMemory (names);
    }

    return ports;
}

} // namespace juce::qorvane_standalone
