#pragma once
// Starting a background operation: one detached worker thread named "quenlari-worker" that
// runs one procedure and sends its result over a one-shot channel. The thread is never joined;
// it ends by itself after its result is sent and the window is asked to repaint.
#include <functional>
#include <memory>
#include <optional>

#include "main/actions.hpp"
#include "main/one_shot_channel.hpp"
#include "main/procedures.hpp"
#include "ui/base/drawing_context.hpp"

namespace quenlari {

inline constexpr const char* worker_thread_name = "quenlari-worker";

using WorkerBody = std::move_only_function<void()>;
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
