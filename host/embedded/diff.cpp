#include "host/embedded/diff.h"

#include <algorithm>
#include <vector>

namespace host::embedded {
namespace {

struct Line {
  std::string_view text;
  bool newline;
};

std::vector<Line> splitLines(std::string_view s) {
  std::vector<Line> out;
  while (!s.empty()) {
    std::size_t nl = s.find('\n');
    if (nl == std::string_view::npos) {
      out.push_back({s, false});
      break;
    }
    out.push_back({s.substr(0, nl), true});
    s.remove_prefix(nl + 1);
  }
  return out;
}

bool same(const Line& a, const Line& b) { return a.text == b.text && a.newline == b.newline; }

enum class Op { Keep, Del, Add };
struct Step {
  Op op;
  std::size_t a, b;  // line numbers in old and new (0-based)
};

// Myers' O(ND) shortest edit script, with the trace of V kept to walk back.
std::vector<Step> editScript(const std::vector<Line>& A, const std::vector<Line>& B) {
  const long n = static_cast<long>(A.size()), m = static_cast<long>(B.size());
  const long max = n + m;
  std::vector<long> v(static_cast<std::size_t>(2 * max + 2), 0);
  std::vector<std::vector<long>> trace;
  auto at = [&](std::vector<long>& vec, long k) -> long& {
    return vec[static_cast<std::size_t>(k + max + 1)];
  };
  long dFound = 0;
  for (long d = 0; d <= max; ++d) {
    trace.push_back(v);
    bool done = false;
    for (long k = -d; k <= d; k += 2) {
      long x =
          (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && same(A[x], B[y])) ++x, ++y;
      at(v, k) = x;
      if (x >= n && y >= m) {
        done = true;
        break;
      }
    }
    if (done) {
      dFound = d;
      break;
    }
  }
  std::vector<Step> steps;
  long x = n, y = m;
  for (long d = dFound; d > 0; --d) {
    std::vector<long>& pv = trace[static_cast<std::size_t>(d)];
    long k = x - y;
    long prevK = (k == -d || (k != d && at(pv, k - 1) < at(pv, k + 1))) ? k + 1 : k - 1;
    long prevX = at(pv, prevK), prevY = prevX - prevK;
    while (x > prevX && y > prevY)
      steps.push_back({Op::Keep, static_cast<std::size_t>(--x), static_cast<std::size_t>(--y)});
    if (x == prevX)
      steps.push_back({Op::Add, static_cast<std::size_t>(x), static_cast<std::size_t>(--y)});
    else
      steps.push_back({Op::Del, static_cast<std::size_t>(--x), static_cast<std::size_t>(y)});
  }
  while (x > 0 && y > 0)
    steps.push_back({Op::Keep, static_cast<std::size_t>(--x), static_cast<std::size_t>(--y)});
  std::reverse(steps.begin(), steps.end());
  return steps;
}

void emit(std::string& out, char mark, const Line& l) {
  out += mark;
  out.append(l.text);
  out += '\n';
  if (!l.newline) out += "\\ No newline at end of file\n";
}

std::string range(std::size_t start, std::size_t count) {
  // Unified format: a hunk that holds no line of a side names the line before it.
  std::size_t first = count == 0 ? start : start + 1;
  return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

}  // namespace

std::string unifiedDiff(std::string_view oldText, std::string_view newText,
                        const std::string& oldName, const std::string& newName, int context) {
  if (oldText == newText) return {};
  std::vector<Line> A = splitLines(oldText), B = splitLines(newText);
  // Common head and tail are cut off first: most edits leave most lines alone, and it
  // keeps the Myers trace small.
  std::size_t head = 0;
  while (head < A.size() && head < B.size() && same(A[head], B[head])) ++head;
  std::size_t tail = 0;
  while (tail < A.size() - head && tail < B.size() - head &&
         same(A[A.size() - 1 - tail], B[B.size() - 1 - tail]))
    ++tail;
  std::vector<Line> midA(A.begin() + static_cast<long>(head), A.end() - static_cast<long>(tail));
  std::vector<Line> midB(B.begin() + static_cast<long>(head), B.end() - static_cast<long>(tail));
  std::vector<Step> steps;
  for (std::size_t i = 0; i < head; ++i) steps.push_back({Op::Keep, i, i});
  for (Step s : editScript(midA, midB)) steps.push_back({s.op, s.a + head, s.b + head});
  for (std::size_t i = 0; i < tail; ++i)
    steps.push_back({Op::Keep, A.size() - tail + i, B.size() - tail + i});

  std::string out = "--- " + oldName + "\n+++ " + newName + "\n";
  const std::size_t ctx = static_cast<std::size_t>(context);
  std::size_t i = 0;
  while (i < steps.size()) {
    while (i < steps.size() && steps[i].op == Op::Keep) ++i;
    if (i == steps.size()) break;
    std::size_t begin = i >= ctx ? i - ctx : 0;
    std::size_t end = i;
    // Extend the hunk while the next change is within 2*context kept lines.
    while (end < steps.size()) {
      std::size_t j = end;
      while (j < steps.size() && steps[j].op != Op::Keep) ++j;
      std::size_t k = j;
      while (k < steps.size() && steps[k].op == Op::Keep && k - j < 2 * ctx + 1) ++k;
      if (k < steps.size() && steps[k].op != Op::Keep) {
        end = k;
        continue;
      }
      end = std::min(steps.size(), j + ctx);
      break;
    }
    std::size_t aStart = steps[begin].a, bStart = steps[begin].b, aCount = 0, bCount = 0;
    for (std::size_t s = begin; s < end; ++s) {
      if (steps[s].op != Op::Add) ++aCount;
      if (steps[s].op != Op::Del) ++bCount;
    }
    out += "@@ -" + range(aStart, aCount) + " +" + range(bStart, bCount) + " @@\n";
    for (std::size_t s = begin; s < end; ++s) {
      const Step& st = steps[s];
      if (st.op == Op::Keep)
        emit(out, ' ', A[st.a]);
      else if (st.op == Op::Del)
        emit(out, '-', A[st.a]);
      else
        emit(out, '+', B[st.b]);
    }
    i = end;
  }
  return out;
}

}  // namespace host::embedded
