#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <string>
#include <vector>

namespace juce::qorvane_standalone
{

// libjack, loaded when the program first looks for JACK rather than linked:
// the program starts and runs on a machine without it, and then offers no
// JACK device. Only jack/jack.h's declarations are used here, for the types
// of the functions taken from the library.
//
// get() loads it once (any thread) and returns null when the library or any
// function the device needs is missing; a loaded library stays for the
// process's life, so the pointers never dangle.
struct JackLibrary
{
    static const JackLibrary* get();

    decltype (&::jack_client_open) clientOpen = nullptr;
    decltype (&::jack_client_close) clientClose = nullptr;
    decltype (&::jack_activate) activate = nullptr;
    decltype (&::jack_deactivate) deactivate = nullptr;
    decltype (&::jack_get_sample_rate) getSampleRate = nullptr;
    decltype (&::jack_get_buffer_size) getBufferSize = nullptr;
    decltype (&::jack_get_ports) getPorts = nullptr;
    decltype (&::jack_free) freeMemory = nullptr;
    decltype (&::jack_port_register) portRegister = nullptr;
    decltype (&::jack_port_name) portName = nullptr;
    decltype (&::jack_port_get_buffer) portGetBuffer = nullptr;
    decltype (&::jack_port_get_connections) portGetConnections = nullptr;
    decltype (&::jack_port_by_name) portByName = nullptr;
    decltype (&::jack_port_by_id) portById = nullptr;
    decltype (&::jack_port_get_latency_range) portGetLatencyRange = nullptr;
    decltype (&::jack_connect) connect = nullptr;
    decltype (&::jack_set_process_callback) setProcessCallback = nullptr;
    decltype (&::jack_set_graph_order_callback) setGraphOrderCallback = nullptr;
    decltype (&::jack_set_xrun_callback) setXRunCallback = nullptr;
    decltype (&::jack_set_port_connect_callback) setPortConnectCallback = nullptr;
    decltype (&::jack_on_info_shutdown) onInfoShutdown = nullptr;
    decltype (&::jack_set_error_function) setErrorFunction = nullptr;
    decltype (&::jack_set_info_function) setInfoFunction = nullptr;

    // A port of the server as the program shows it: the whole name as the
    // server knows it, and its client's and its own part as text.
    struct Port
    {
        std::string name;
        String client, shortName;
    };

    // The server's audio ports with all of these flags (JackPortIsInput,
    // JackPortIsOutput, ...), in the server's order. A port whose name is not
    // well-formed UTF-8 is left out: no text is made of it.
    std::vector<Port> listAudioPorts (jack_client_t* client, unsigned long flags) const;
};

} // namespace juce::qorvane_standalone
