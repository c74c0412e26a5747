#pragma once
// How many frames the window draws: one for each wake-up (input, a repaint asked for, a deadline
// reached), and a follow-up or two after input while the toolkit has not settled. Pointer
// movement that changes nothing then costs one frame an event, where a fixed number of frames
// after every event would cost several.

namespace quenlari {

// What a drawn frame left behind.
struct FrameOutcome {
  // Its picture differs from the frame's before: the toolkit lays out from the previous frame's
  // sizes (a scroll area's content, a list that grew), so the next frame may differ again.
  bool picture_changed = false;
  // The toolkit holds input or state for the next frame: a mouse button it saw down that is up
  // by now (pressed and released between two frames), a window kept hidden while measured.
  bool toolkit_pending = false;
  // Key changes held back for the next frame (KeyChangeQueue); each needs a frame of its own.
  bool keys_waiting = false;
};

class FramePacing {
 public:
  // Follow-up frames an input event allows: a click pressed and released between two frames
  // takes one to see the release, the action it raised is drawn on request, and one more
  // confirms the picture has settled.
  static constexpr int follow_ups_per_input = 2;

  // Input events arrived (any number of them since the last frame).
  void input();
  // A repaint asked for by the application or a worker, or a deadline it set that has come.
  void requested();
  // A frame was drawn.
  void drawn(const FrameOutcome& outcome);
  // True while a frame is owed; the window then polls for events instead of waiting.
  bool frame_owed() const { return owed_; }

 private:
  bool owed_ = true;  // the first frame
  int follow_ups_ = follow_ups_per_input;
};

}  // namespace quenlari
