#pragma once
// Starting a background operation: one detached worker thread named "quenlari-worker" that
// runs one procedure and sends its result over a one-shot channel. The thread is never joined;
// it ends by itself after its result is sent and the window is asked to repaint.
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "main/actions.hpp"
#include "main/one_shot_channel.hpp"
#include "main/procedures.hpp"
#include "ui/base/drawing_context.hpp"

namespace quenlari {

inline constexpr const char* worker_thread_name = "quenlari-worker";

// What a worker runs: a callable that may own move-only state (the sending end of the channel).
// std::move_only_function would do, but macOS's standard library (libc++) does not have it yet.
class WorkerBody {
 public:
  WorkerBody() = default;
  template <class F>
    requires std::invocable<F&> && (!std::same_as<std::decay_t<F>, WorkerBody>)
  WorkerBody(F body) : body_(std::make_unique<Held<F>>(std::move(body))) {}  // converts as std::function does

  void operator()() { body_->run(); }
  explicit operator bool() const { return body_ != nullptr; }

 private:
  struct Body {
    virtual ~Body() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Held final : Body {
    explicit Held(F body) : held(std::move(body)) {}
    void run() override { held(); }
    F held;
  };
  std::unique_ptr<Body> body_;
};
// Runs the body on a new thread; false when no thread could be created (the body is dropped).
using WorkerStarter = std::function<bool(WorkerBody)>;

// A named, detached thread with the system's default settings.
bool start_worker_thread(WorkerBody body);

// Starts `input`'s procedure on a worker with its own copy of the services. The worker sends
// exactly one result, or none when the procedure ends abnormally (the channel then reads as
// closed), and asks `repaint` for a frame. nullopt when the thread could not be started; both
// ends of the channel are gone then.
std::optional<OneShotReceiver<OperationResult>> start_operation_thread(OperationInput input, Services services,
                                                                       std::shared_ptr<DrawingContext> repaint,
                                                                       const WorkerStarter& starter);

}  // namespace quenlari
