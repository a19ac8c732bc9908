#include "host/embedded/diff.h"

#include <git2.h>

#include <mutex>
#include <stdexcept>

namespace host::embedded {
namespace {

struct Callbacks {
  const std::function<void(const DiffHunk&)>& hunk;
  const std::function<void(const DiffLine&)>* line;  // null: hunks only
  // The last line's text waits for the marker that may say it has no line break.
  DiffLine pending{0, {}, true};
  std::exception_ptr error;

  void flush() {
    if (pending.origin) (*line)(pending);
    pending.origin = 0;
  }
};

std::size_t count(int n) { return n < 0 ? 0 : static_cast<std::size_t>(n); }

int onHunk(const git_diff_delta*, const git_diff_hunk* h, void* payload) {
  auto* c = static_cast<Callbacks*>(payload);
  try {
    // The last line of the hunk before is still waiting and has to go out ahead of this hunk's
    // header.
    c->flush();
    c->hunk({count(h->old_start), count(h->old_lines), count(h->new_start), count(h->new_lines)});
  } catch (...) {
    c->error = std::current_exception();
    return -1;
  }
  return 0;
}

int onLine(const git_diff_delta*, const git_diff_hunk*, const git_diff_line* l, void* payload) {
  auto* c = static_cast<Callbacks*>(payload);
  try {
    switch (l->origin) {
      case GIT_DIFF_LINE_CONTEXT:
      case GIT_DIFF_LINE_ADDITION:
      case GIT_DIFF_LINE_DELETION: {
        c->flush();
        std::string_view text(l->content, l->content_len);
        bool newline = !text.empty() && text.back() == '\n';
        if (newline) text.remove_suffix(1);
        // The line counts as ended by a line break until a marker says otherwise, even when its
        // content has none.
        c->pending = {l->origin, text, true};
        break;
      }
      case GIT_DIFF_LINE_CONTEXT_EOFNL:
      case GIT_DIFF_LINE_ADD_EOFNL:
      case GIT_DIFF_LINE_DEL_EOFNL:
        c->pending.newline = false;
        c->flush();
        break;
      default:
        break;
    }
  } catch (...) {
    c->error = std::current_exception();
    return -1;
  }
  return 0;
}

// The diff of the two texts; without `line`, libgit2 never calls back for the lines.
void compare(std::string_view oldText, std::string_view newText, int context,
             const std::function<void(const DiffHunk&)>& hunk,
             const std::function<void(const DiffLine&)>* line) {
  if (oldText == newText) return;
  startDiffLibrary();
  git_diff_options options;
  git_diff_options_init(&options, GIT_DIFF_OPTIONS_VERSION);
  // Documents are text whatever bytes they hold: never "binary files differ".
  options.flags = GIT_DIFF_FORCE_TEXT;
  options.context_lines = static_cast<std::uint32_t>(context < 0 ? 0 : context);
  Callbacks c{hunk, line, {0, {}, true}, nullptr};
  int rc =
      git_diff_buffers(oldText.data(), oldText.size(), nullptr, newText.data(), newText.size(),
                       nullptr, &options, nullptr, nullptr, onHunk, line ? onLine : nullptr, &c);
  if (c.error) std::rethrow_exception(c.error);
  if (rc != 0) {
    const git_error* e = git_error_last();
    throw Error(ErrorCode::Library, std::string("cannot compare the texts: ") +
                                        (e && e->message ? e->message : "the diff failed"));
  }
  c.flush();
}

}  // namespace

void startDiffLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

void forEachDiffLine(std::string_view oldText, std::string_view newText, int context,
                     const std::function<void(const DiffHunk&)>& hunk,
                     const std::function<void(const DiffLine&)>& line) {
  compare(oldText, newText, context, hunk, &line);
}

void forEachDiffHunk(std::string_view oldText, std::string_view newText, int context,
                     const std::function<void(const DiffHunk&)>& hunk) {
  compare(oldText, newText, context, hunk, nullptr);
}

}  // namespace host::embedded
