#include "main/operation.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/platform.hpp"

namespace quenlari {

bool start_worker_thread(WorkerBody body) {
  try {
    std::thread([body = std::move(body)]() mutable {
      platform::set_thread_name(worker_thread_name);
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

std::optional<OneShotReceiver<OperationResult>> start_operation_thread(OperationInput input, Services services,
                                                                       std::shared_ptr<DrawingContext> repaint,
                                                                       const WorkerStarter& starter) {
  auto [sender, receiver] = make_one_shot<OperationResult>();
  const bool started = starter([input = std::move(input), services = std::move(services), sending = std::move(sender),
                                repaint = std::move(repaint)]() mutable {
    {
      auto end = std::move(sending);
      // Nothing may escape the thread; a procedure that fails this way sends nothing, and the
      // dropped sending end tells the window the operation was cut short.
      try {
        end.send(run_procedure(input, services));
      } catch (...) {  // NOLINT(bugprone-empty-catch): nothing to send; the dropped end says so
      }
    }
    if (repaint) repaint->request_repaint();
  });
  if (!started) return std::nullopt;
  return std::move(receiver);
}

}  // namespace quenlari
