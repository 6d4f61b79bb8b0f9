/*
 * Lists the sources of a server that speaks the PulseAudio protocol, using a pa_mainloop and
 * context that live only for this call. It connects without starting a server, then runs the loop
 * until the context is ready or has failed. It then asks for the server info and the source list
 * at once and runs the loop until both callbacks have answered. One 2 s deadline covers the
 * connect and the listing together. Query gathers both replies, and the default source's name then
 * marks its entry.
 */
#include "platform/linux/sound/pulse/pulse_sources.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;
// Shared by the connect and the listing; the messages below say "2 s" as text, so they must change
// with it.
constexpr auto AnswerLimit = std::chrono::seconds(2);

// Filled by the two callbacks; answered and listed are what the second wait checks.
struct Query {
  std::vector<PulseSource> sources;
  std::string defaultSource;
  bool listed = false;
  bool answered = false;
};

// Runs the main loop until done() holds or the time is up; false then.
bool RunUntil(pa_mainloop* loop, Clock::time_point deadline, const std::function<bool()>& done) {
  while (!done()) {
    // pa_mainloop_prepare takes its timeout in microseconds, so no turn waits past the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0)
      return false;
  }
  return true;
}

// Lets go of an operation, if the call made one.
void Release(pa_operation* operation) {
  if (operation != nullptr) pa_operation_unref(operation);
}

}  // namespace

std::optional<std::vector<PulseSource>> PulseSources(std::string& whyNot) {
  const std::unique_ptr<pa_mainloop, decltype(&pa_mainloop_free)> loop(pa_mainloop_new(), pa_mainloop_free);
  if (!loop) {
    whyNot = "libpulse could not make a main loop";
    return std::nullopt;
  }
  const std::unique_ptr<pa_context, decltype(&pa_context_unref)> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "Quorvel"), pa_context_unref);
  if (!context || pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    whyNot = "no sound server answers the PulseAudio protocol";
    return std::nullopt;
  }
  const auto deadline = Clock::now() + AnswerLimit;
  const bool ready = RunUntil(loop.get(), deadline, [&] {
    const pa_context_state_t state = pa_context_get_state(context.get());
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!ready || pa_context_get_state(context.get()) != PA_CONTEXT_READY) {
    // When ready is true the context failed, and its errno gives the reason; when it is false,
    // time ran out.
    whyNot = ready ? std::string("no sound server answers the PulseAudio protocol (") +
                         pa_strerror(pa_context_errno(context.get())) + ")"
                   : "the sound server did not answer within 2 s";
    pa_context_disconnect(context.get());
    return std::nullopt;
  }

  Query query;
  Release(pa_context_get_server_info(
      context.get(),
      [](pa_context*, const pa_server_info* info, void* data) {
        auto& q = *static_cast<Query*>(data);
        // A null info still counts as an answer, so the wait cannot hang; no source is then marked
        // default.
        if (info != nullptr && info->default_source_name != nullptr) q.defaultSource = info->default_source_name;
        q.answered = true;
      },
      &query));
  Release(pa_context_get_source_info_list(
      context.get(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto& q = *static_cast<Query*>(data);
        // Any nonzero eol ends the list, an error reply included, keeping what was gathered.
        if (eol != 0) {
          q.listed = true;
          return;
        }
        q.sources.push_back({info->name, info->description != nullptr ? info->description : "", false});
      },
      &query));
  const bool done = RunUntil(loop.get(), deadline, [&] { return query.answered && query.listed; });
  pa_context_disconnect(context.get());
  if (!done) {
    whyNot = "the sound server did not list its sources within 2 s";
    return std::nullopt;
  }
  for (PulseSource& source : query.sources) source.isDefault = source.name == query.defaultSource;
  return query.sources;
}
