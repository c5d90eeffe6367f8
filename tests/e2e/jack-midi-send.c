/* Plays a few notes into a JACK MIDI input, timed in frames of the server's clock.
 *
 * Usage: tromboxel_jack_midi_send DESTINATION_PORT NOTE:ON_SECONDS:OFF_SECONDS ...
 *
 * Connects its output to DESTINATION_PORT, waits until the connection is made, then sends each
 * note-on and note-off at its time (seconds after the first cycle that follows the connection),
 * velocity 100 on channel 1. It prints the frame time of that first cycle and exits once the last
 * event has gone out. The server is never started by this program. Exit status 0 when every event
 * was sent, 1 otherwise. */

#include <jack/jack.h>
#include <jack/midiport.h>

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define MAX_EVENTS 64

struct Event
{
    jack_nframes_t frame; /* after the start */
    unsigned char message[3];
};

static struct Event events[MAX_EVENTS];
static int numEvents;
static jack_port_t* output;
static atomic_int armed;     /* set by main once the connection stands */
static atomic_int nextEvent; /* written only by the process callback */
static atomic_uint startFrame;
static atomic_int started;
static atomic_int lostEvents;

static int process(jack_nframes_t frames, void* arg)
{
    void* buffer = jack_port_get_buffer(output, frames);
    jack_midi_clear_buffer(buffer);
    if (!atomic_load(&armed))
        return 0;

    const jack_nframes_t cycleStart = jack_last_frame_time((jack_client_t*)arg);
    if (!atomic_load(&started))
    {
        atomic_store(&startFrame, cycleStart);
        atomic_store(&started, 1);
    }
    const jack_nframes_t elapsed = cycleStart - atomic_load(&startFrame);

    int next = atomic_load(&nextEvent);
    while (next < numEvents && events[next].frame < elapsed + frames)
    {
        const jack_nframes_t offset = events[next].frame > elapsed ? events[next].frame - elapsed : 0;
        if (jack_midi_event_write(buffer, offset, events[next].message, 3) != 0)
            atomic_fetch_add(&lostEvents, 1);
        ++next;
    }
    atomic_store(&nextEvent, next);
    return 0;
}

static void pause_seconds(double seconds)
{
    struct timespec t = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&t, NULL);
}

static int add_event(double seconds, double rate, unsigned char status, int note)
{
    if (numEvents == MAX_EVENTS)
        return 0;
    /* Kept in time order by insertion: the callback sends them front to back. */
    struct Event e = {(jack_nframes_t)(seconds * rate + 0.5), {status, (unsigned char)note, 100}};
    int i = numEvents++;
    while (i > 0 && events[i - 1].frame > e.frame)
    {
        events[i] = events[i - 1];
        --i;
    }
    events[i] = e;
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        fprintf(stderr, "usage: %s DESTINATION_PORT NOTE:ON_SECONDS:OFF_SECONDS ...\n", argv[0]);
        return 2;
    }

    jack_status_t status;
    jack_client_t* client = jack_client_open("tromboxel-midi-send", JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf(stderr, "midi-send: no JACK server to talk to (status 0x%x)\n", (unsigned)status);
        return 1;
    }
    const double rate = (double)jack_get_sample_rate(client);

    for (int i = 2; i < argc; ++i)
    {
        int note;
        double on, off;
        if (sscanf(argv[i], "%d:%lf:%lf", &note, &on, &off) != 3 || note < 0 || note > 127 || on < 0 ||
            off <= on || !add_event(on, rate, 0x90, note) || !add_event(off, rate, 0x80, note))
        {
            fprintf(stderr, "midi-send: bad note '%s' (NOTE:ON:OFF, at most %d notes)\n", argv[i],
                    MAX_EVENTS / 2);
            jack_client_close(client);
            return 2;
        }
    }

    output = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (output == NULL || jack_set_process_callback(client, process, client) != 0 ||
        jack_activate(client) != 0)
    {
        fprintf(stderr, "midi-send: could not set up the MIDI port\n");
        jack_client_close(client);
        return 1;
    }
    if (jack_connect(client, jack_port_name(output), argv[1]) != 0)
    {
        fprintf(stderr, "midi-send: could not connect to %s\n", argv[1]);
        jack_client_close(client);
        return 1;
    }
    atomic_store(&armed, 1);

    /* The last event's time plus a generous margin for a slow machine. */
    const double lastSeconds = events[numEvents - 1].frame / rate;
    for (double waited = 0; atomic_load(&nextEvent) < numEvents && waited < lastSeconds + 30; waited += 0.01)
        pause_seconds(0.01);
    pause_seconds(0.05); /* the last cycle's events reach the destination */

    const int sent = atomic_load(&nextEvent);
    printf("midi-send: %d of %d events sent from frame %u at %.0f Hz\n", sent, numEvents,
           atomic_load(&startFrame), rate);
    jack_deactivate(client);
    jack_client_close(client);
    return (sent == numEvents && atomic_load(&lostEvents) == 0) ? 0 : 1;
}
