/*
 * Gathers source rows into the cells of a two-way table and turns them into a grid of header, data
 * and total cells, which it then measures and cuts into page parts. CrossTabData::add finds the
 * row leaf and column leaf of a source row in two value trees and feeds that cell's accumulators.
 * grid lays both trees out in print order, merges each source cell into the positions that count
 * it, and writes the cells out sorted. The functions after it work on the finished grid alone:
 * MeasureCrossTab gives the sizes that CrossTabColumnRuns and CrossTabRowsThatFit cut by, and
 * CrossTabParts combines the two.
 */
#include "report/objects/crosstab.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "base/error.h"
#include "base/text.h"
#include "base/ui_text.h"

namespace kw::report {
namespace {

// One aggregate's running parts. `rows` counts the rows that reached the cell, `count`
// those with a value: Sum and Count of rows without values are 0, their Avg, Min and Max
// none.
struct Acc {
  double sum = 0;
  // The infinities are neutral for min and max, so merging a cell without values changes nothing.
  // They never leave the struct, because result gives Min and Max only when count is above 0.
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  std::uint64_t count = 0;
  std::uint64_t rows = 0;

  void add(const std::optional<double>& v) {
    ++rows;
    if (!v) return;
    sum += *v;
    min = std::min(min, *v);
    max = std::max(max, *v);
    ++count;
  }
  // Adds up parts, not results, so a total stays exact for Avg: sum 10 of 1 value and sum 20 of 3
  // values merge to 30 / 4 = 7.5.
  void merge(const Acc& o) {
    sum += o.sum;
    min = std::min(min, o.min);
    max = std::max(max, o.max);
    count += o.count;
    rows += o.rows;
  }
  std::optional<double> result(SummaryFunction f) const {
    // Separates a position no source row reached, which stays empty, from one whose rows had no
    // values, where Sum and Count give 0.
    if (rows == 0) return std::nullopt;
    switch (f) {
      case SummaryFunction::Sum: return sum;
      case SummaryFunction::Count: return static_cast<double>(count);
      case SummaryFunction::Avg:
        return count ? std::optional<double>(sum / static_cast<double>(count)) : std::nullopt;
      case SummaryFunction::Min: return count ? std::optional<double>(min) : std::nullopt;
      case SummaryFunction::Max: return count ? std::optional<double>(max) : std::nullopt;
    }
    return std::nullopt;
  }
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The values of one axis as a tree: a node per distinct value under its outer values, the
// leaves at the axis's last level. Nodes are numbered as they first appear.
struct Axis {
  struct Node {
    CrossValue value;
    std::vector<std::size_t> children;
    // Finds a child by its text, so add needs no search through children.
    std::unordered_map<std::string, std::size_t> byText;
    // Set when a path first ends here. Leaf numbers follow first appearance and stay fixed, while
    // the print order is worked out later in Lay.
    std::size_t leaf = kNone;  // leaves: their number
    std::size_t depth = 0;     // 0 for the root, 1 for the outermost level
  };
  std::size_t levels = 0;
  std::vector<Node> nodes{Node{}};
  std::size_t leaves = 0;

  // Walks from the root to the leaf for `path`, creating the nodes it lacks, and returns the
  // leaf's number. An empty path, as on a column axis without levels, ends at the root, which then
  // becomes the single leaf.
  std::size_t intern(const std::vector<CrossValue>& path) {
    std::size_t at = 0;
    for (const CrossValue& v : path) {
      // The text alone identifies a value below its parent. Two values with the same text share a
      // node, and the number of the first one decides how it sorts.
      auto found = nodes[at].byText.find(v.text);
      if (found != nodes[at].byText.end()) {
        at = found->second;
        continue;
      }
      // Nodes are addressed by index because push_back may move them; a reference held across it
      // would dangle.
      std::size_t id = nodes.size();
      nodes[at].byText.emplace(v.text, id);
      nodes[at].children.push_back(id);
      nodes.push_back(Node{v, {}, {}, kNone, nodes[at].depth + 1});
      at = id;
    }
    if (nodes[at].leaf == kNone) nodes[at].leaf = leaves++;
    return nodes[at].leaf;
  }
};

// Numbers before texts, numbers by value, texts byte-wise.
int Compare(const CrossValue& a, const CrossValue& b) {
  if (a.numeric != b.numeric) return a.numeric ? -1 : 1;
  if (a.numeric) return a.number < b.number ? -1 : b.number < a.number ? 1 : 0;
  int c = a.text.compare(b.text);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// An axis laid out: a position per leaf, subtotal and total, in print order.
struct Entry {
  enum Kind { Leaf, Subtotal, GrandTotal } kind = Leaf;
  std::size_t node = 0;   // leaves and subtotals: their node
  std::size_t depth = 0;  // of the node: 1 for the outermost level
};

struct Layout {
  std::vector<Entry> entries;
  // With two levels and totals on, a leaf has three: its own, its outer value's subtotal and the
  // grand total.
  std::vector<std::vector<std::size_t>> ofLeaf;  // per leaf: the entries that count it
  // Header cells along the axis: (node depth, first entry, entries spanned, text, total?)
  struct Header {
    std::size_t depth, first, span;
    // Points into the axis's nodes, so a Layout is good only until the next add; null for a total,
    // which prints the shape's totalText.
    const std::string* text;
    bool total;
  };
  std::vector<Header> headers;
};

// Puts the tree in print order. Outer values A (leaves a, b) and B (leaf c), with totals, give the
// entries a, b, subtotal A, c, subtotal B, grand total, numbered 0 to 5. Leaf a then counts in 0,
// 2 and 5, and the header of A starts at 0 and spans 3. The child lists are sorted within the axis
// itself.
Layout Lay(Axis& axis, const std::vector<ValueOrder>& orders, bool totals) {
  Layout out;
  out.ofLeaf.resize(axis.leaves);
  if (axis.leaves == 0) return out;
  for (Axis::Node& n : axis.nodes) {
    // A node's children are the values of the level below it.
    const ValueOrder order = n.depth < orders.size() ? orders[n.depth] : ValueOrder::Ascending;
    // Keeps the order in which the values first appeared.
    if (order == ValueOrder::None) continue;
    // Stable, so values that compare equal but print differently, such as one number written in
    // two ways, keep their order of first appearance.
    std::stable_sort(n.children.begin(), n.children.end(), [&](std::size_t a, std::size_t b) {
      int c = Compare(axis.nodes[a].value, axis.nodes[b].value);
      return order == ValueOrder::Ascending ? c < 0 : c > 0;
    });
  }
  std::vector<std::vector<std::size_t>> pending;  // per depth: leaves waiting for that subtotal
  pending.resize(axis.levels + 1);
  struct Walk {
    Axis& axis;
    Layout& out;
    bool totals;
    std::vector<std::vector<std::size_t>>& pending;
    void operator()(std::size_t node, std::size_t depth) {
      const Axis::Node& n = axis.nodes[node];
      // Taken before the children add their entries, so that the header below can span all of
      // them.
      std::size_t first = out.entries.size();
      if (n.leaf != kNone && depth == axis.levels) {
        out.ofLeaf[n.leaf].push_back(out.entries.size());
        out.entries.push_back({Entry::Leaf, node, depth});
        // Registers the leaf with the levels above it, so that a subtotal finds its leaves without
        // walking the subtree again.
        for (std::size_t d = 0; d < depth; ++d) pending[d].push_back(n.leaf);
      } else {
        for (std::size_t child : n.children) (*this)(child, depth + 1);
        // A subtotal for each value of an outer level; the grand total closes the root.
        if (totals && depth >= 1) {
          std::size_t at = out.entries.size();
          out.entries.push_back({Entry::Subtotal, node, depth});
          // The subtotal's header sits one level further in, beside the inner values, while the
          // outer value's own header spans both.
          out.headers.push_back({depth + 1, at, 1, nullptr, true});
          for (std::size_t leaf : pending[depth]) out.ofLeaf[leaf].push_back(at);
        }
      }
      // Emptied once the value is finished, or its leaves would count in the next value's subtotal
      // too.
      if (depth >= 1) pending[depth].clear();
      if (depth >= 1) out.headers.push_back({depth, first, out.entries.size() - first, &n.value.text, false});
    }
  };
  Walk{axis, out, totals, pending}(0, 0);
  // An axis without levels has a single entry that already holds everything, so it gets no grand
  // total.
  if (totals && axis.levels >= 1) {
    std::size_t at = out.entries.size();
    out.entries.push_back({Entry::GrandTotal, 0, 0});
    out.headers.push_back({1, at, 1, nullptr, true});
    for (auto& of : out.ofLeaf) of.push_back(at);
  }
  return out;
}

}  // namespace

struct CrossTabData::Impl {
  CrossTabShape shape;
  Axis rows, columns;
  // The row leaf is in the upper 32 bits of the key, the column leaf in the lower 32; grid takes
  // them apart again.
  std::unordered_map<std::uint64_t, std::size_t> cellOf;  // (row leaf, column leaf) -> accs
  // The cells in order of first appearance. grid merges in this order, so floating-point sums do
  // not depend on how the hash map orders its keys.
  std::vector<std::pair<std::uint64_t, std::size_t>> cellOrder;
  std::vector<Acc> accs;  // shape.cells.size() per source cell
};

CrossTabData::CrossTabData(CrossTabShape shape) : impl_(std::make_unique<Impl>()) {
  // Column levels may be 0, but a row level and an aggregate are required: empty() and the block
  // layout of accs rely on each new cell adding at least one accumulator.
  if (shape.rowLevels == 0) throw std::invalid_argument("a cross-tab needs a row expression");
  if (shape.cells.empty()) throw std::invalid_argument("a cross-tab needs a cell aggregate");
  impl_->rows.levels = shape.rowLevels;
  impl_->columns.levels = shape.columnLevels;
  // Moved last, since the lines above still read it.
  impl_->shape = std::move(shape);
}
// The destructor and the moves are defaulted here, where Impl is a complete type, as
// std::unique_ptr needs to delete it.
CrossTabData::~CrossTabData() = default;
CrossTabData::CrossTabData(CrossTabData&&) noexcept = default;
CrossTabData& CrossTabData::operator=(CrossTabData&&) noexcept = default;

void CrossTabData::add(const std::vector<CrossValue>& row, const std::vector<CrossValue>& column,
                       const std::vector<std::optional<double>>& inputs) {
  Impl& m = *impl_;
  // Checked before anything is interned, so a rejected row leaves no trace. Equal path lengths
  // also keep all leaves at the axis's last level.
  if (row.size() != m.shape.rowLevels || column.size() != m.shape.columnLevels ||
      inputs.size() != m.shape.cells.size())
    throw std::invalid_argument("a cross-tab row with the wrong number of values");
  std::uint64_t key = static_cast<std::uint64_t>(m.rows.intern(row)) << 32 | m.columns.intern(column);
  // A new cell's block of accumulators starts at the current end of accs, one for each aggregate;
  // a known cell keeps the start it has.
  auto [it, added] = m.cellOf.emplace(key, m.accs.size());
  if (added) {
    m.cellOrder.emplace_back(key, m.accs.size());
    m.accs.resize(m.accs.size() + inputs.size());
  }
  for (std::size_t f = 0; f < inputs.size(); ++f) m.accs[it->second + f].add(inputs[f]);
}

bool CrossTabData::empty() const { return impl_->accs.empty(); }

CrossTabGrid CrossTabData::grid(const CrossFormat& format) const {
  Impl& m = *impl_;
  const CrossTabShape& s = m.shape;
  const std::size_t nf = s.cells.size();
  // Lay reorders child lists inside impl_ although grid is const, so calls on the same object must
  // not overlap.
  Layout rows = Lay(m.rows, s.rowOrders, s.rowTotals);
  Layout cols = Lay(m.columns, s.columnOrders, s.columnTotals);

  CrossTabGrid g;
  g.headerColumns = s.rowLevels;
  // The extra row holds the cell titles. It is also there without column levels, since the values
  // would otherwise have no header: 2 levels with 3 aggregates give 3 header rows, 0 levels with 1
  // aggregate give 1.
  g.headerRows = s.columnLevels + (nf > 1 || s.columnLevels == 0 ? 1 : 0);
  // Checked in 64 bits before anything is reserved: the 32-bit build's size_t would wrap.
  const std::uint64_t rowCount = g.headerRows + std::uint64_t(rows.entries.size());
  const std::uint64_t columnCount = g.headerColumns + std::uint64_t(cols.entries.size()) * nf;
  if (rowCount * columnCount > kMaxCrossTabCells)
    throw Error(
        ErrorKind::Script,
        FormatText(
            UiText("CrossTabTooLarge", "a cross-tab of {1} rows and {2} columns is more than {3} cells"),
            {std::to_string(rowCount), std::to_string(columnCount), std::to_string(kMaxCrossTabCells)}));
  g.rows = static_cast<std::size_t>(rowCount);
  g.columns = static_cast<std::size_t>(columnCount);
  // Both axes gain their first leaf in the same add, so this is the case without source rows.
  if (rows.entries.empty() || cols.entries.empty()) {
    g.rows = g.headerRows;
    g.columns = g.headerColumns;
    g.cells.push_back({CrossCellKind::Corner, 0, 0, g.headerRows, g.headerColumns});
    return g;
  }

  // Every source cell counts in each total that holds its row and its column.
  const std::size_t er = rows.entries.size(), ec = cols.entries.size();
  // Indexed as (row entry * ec + column entry) * nf + aggregate: with ec = 3 and nf = 2, row 1,
  // column 2, aggregate 1 is at (3 + 2) * 2 + 1 = 11.
  std::vector<Acc> sums(er * ec * nf);
  for (const auto& [key, at] : m.cellOrder) {
    const auto& rs = rows.ofLeaf[static_cast<std::size_t>(key >> 32)];
    const auto& cs = cols.ofLeaf[static_cast<std::size_t>(key & 0xFFFFFFFFu)];
    for (std::size_t r : rs)
      for (std::size_t c : cs)
        for (std::size_t f = 0; f < nf; ++f) sums[(r * ec + c) * nf + f].merge(m.accs[at + f]);
  }

  g.cells.reserve(1 + rows.headers.size() + cols.headers.size() * (nf > 1 ? 2 : 1) + er * ec * nf);
  g.cells.push_back({CrossCellKind::Corner, 0, 0, g.headerRows, g.headerColumns});
  const std::size_t headerLevels = s.columnLevels;
  for (const auto& h : cols.headers) {
    CrossCell c;
    c.kind = h.total ? CrossCellKind::TotalHeader : CrossCellKind::ColumnHeader;
    c.row = h.depth - 1;
    // A total's header reaches down to the last column level but leaves the title row free: with
    // two levels the grand total spans 2 rows and a subtotal 1.
    c.rowSpan = h.total ? headerLevels - c.row : 1;
    // Each entry takes nf grid columns: with 1 header column and 2 aggregates, entry 3 starts at
    // column 1 + 3 * 2 = 7.
    c.column = g.headerColumns + h.first * nf;
    c.columnSpan = h.span * nf;
    c.text = h.total ? s.totalText : *h.text;
    g.cells.push_back(std::move(c));
  }
  // The titles repeat under each column entry, totals included; an aggregate without a title gets
  // an empty cell.
  if (g.headerRows > headerLevels)
    for (std::size_t e = 0; e < ec; ++e)
      for (std::size_t f = 0; f < nf; ++f)
        g.cells.push_back({CrossCellKind::ColumnHeader, headerLevels, g.headerColumns + e * nf + f, 1, 1, f,
                           std::nullopt, f < s.cellTitles.size() ? s.cellTitles[f] : std::string()});
  for (const auto& h : rows.headers) {
    CrossCell c;
    c.kind = h.total ? CrossCellKind::TotalHeader : CrossCellKind::RowHeader;
    c.column = h.depth - 1;
    c.columnSpan = h.total ? s.rowLevels - c.column : 1;
    c.row = g.headerRows + h.first;
    c.rowSpan = h.span;
    c.text = h.total ? s.totalText : *h.text;
    g.cells.push_back(std::move(c));
  }
  for (std::size_t r = 0; r < er; ++r) {
    bool rowTotal = rows.entries[r].kind != Entry::Leaf;
    for (std::size_t c = 0; c < ec; ++c) {
      bool columnTotal = cols.entries[c].kind != Entry::Leaf;
      CrossCellKind kind = rowTotal && columnTotal   ? CrossCellKind::GrandTotal
                           : rowTotal || columnTotal ? CrossCellKind::Total
                                                     : CrossCellKind::Data;
      for (std::size_t f = 0; f < nf; ++f) {
        CrossCell cell{kind, g.headerRows + r, g.headerColumns + c * nf + f, 1, 1, f};
        cell.value = sums[(r * ec + c) * nf + f].result(s.cells[f]);
        // The text stays empty where there is no value or no formatter was given.
        if (cell.value && format) cell.text = format(f, *cell.value);
        g.cells.push_back(std::move(cell));
      }
    }
  }
  // Headers were added with inner values before outer ones and apart from the data, so the row by
  // row order is made here. No two cells share a top left position, which makes the result unique.
  std::sort(g.cells.begin(), g.cells.end(), [](const CrossCell& a, const CrossCell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  return g;
}

namespace {

// Absorbs rounding when sizes are summed, so that columns or rows that fill the room exactly are
// not pushed to the next part.
constexpr double kSlack = 1e-6;

// A missing size counts as 0, so a short size list is never read past its end.
double At(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }
double SumOf(const std::vector<double>& v, std::size_t n) {
  double t = 0;
  for (std::size_t i = 0; i < n; ++i) t += At(v, i);
  return t;
}

}  // namespace

CrossTabSizes MeasureCrossTab(const CrossTabGrid& grid,
                              const std::function<double(const CrossCell&)>& textWidth,
                              const std::function<double(const CrossCell&)>& lineHeight, double padding) {
  CrossTabSizes s;
  s.columnWidths.assign(grid.columns, 2 * padding);
  s.rowHeights.assign(grid.rows, 2 * padding);
  for (const CrossCell& c : grid.cells) {
    if (c.columnSpan == 1 && c.column < grid.columns)
      s.columnWidths[c.column] = std::max(s.columnWidths[c.column], textWidth(c) + 2 * padding);
    if (c.rowSpan == 1 && c.row < grid.rows)
      s.rowHeights[c.row] = std::max(s.rowHeights[c.row], lineHeight(c) + 2 * padding);
  }
  // A second pass, because the spanning cells need the widths and heights that the single ones
  // settle. Columns of 40 and 50 under a header needing 100 become 40 and 60.
  for (const CrossCell& c : grid.cells) {
    if (c.columnSpan > 1 && c.column + c.columnSpan <= grid.columns) {
      double have = 0;
      for (std::size_t i = c.column; i < c.column + c.columnSpan; ++i) have += s.columnWidths[i];
      double need = textWidth(c) + 2 * padding;
      if (need > have) s.columnWidths[c.column + c.columnSpan - 1] += need - have;
    }
    if (c.rowSpan > 1 && c.row + c.rowSpan <= grid.rows) {
      double have = 0;
      for (std::size_t i = c.row; i < c.row + c.rowSpan; ++i) have += s.rowHeights[i];
      double need = lineHeight(c) + 2 * padding;
      if (need > have) s.rowHeights[c.row + c.rowSpan - 1] += need - have;
    }
  }
  return s;
}

std::vector<std::pair<std::size_t, std::size_t>> CrossTabColumnRuns(const CrossTabGrid& grid,
                                                                    const std::vector<double>& columnWidths,
                                                                    double width) {
  const double room = width - SumOf(columnWidths, grid.headerColumns);
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::size_t i = grid.headerColumns;
  while (i < grid.columns) {
    std::size_t begin = i;
    // Takes the first column without a test, so the loop always advances even when the room is too
    // small or negative. With 1 header column of 20, three data columns of 30 and a width of 100,
    // the room is 80 and the runs are [1, 3) and [3, 4).
    double used = At(columnWidths, i++);
    while (i < grid.columns && used + At(columnWidths, i) <= room + kSlack) used += At(columnWidths, i++);
    runs.emplace_back(begin, i);
  }
  // Gives CrossTabParts a run to loop over, so a grid of headers alone still yields a part.
  if (runs.empty()) runs.emplace_back(grid.headerColumns, grid.headerColumns);
  return runs;
}

std::size_t CrossTabRowsThatFit(const CrossTabGrid& grid, const std::vector<double>& rowHeights,
                                std::size_t begin, double room) {
  room -= SumOf(rowHeights, grid.headerRows);
  // No data rows are left: the range is empty, and the first row must not be taken below.
  if (begin >= grid.rows) return begin;
  std::size_t i = begin;
  double used = At(rowHeights, i++);
  while (i < grid.rows && used + At(rowHeights, i) <= room + kSlack) used += At(rowHeights, i++);
  return i;
}

std::vector<CrossTabPart> CrossTabParts(const CrossTabGrid& grid, const std::vector<double>& columnWidths,
                                        const std::vector<double>& rowHeights, double width,
                                        double firstHeight, double height) {
  const auto columns = CrossTabColumnRuns(grid, columnWidths, width);
  std::vector<CrossTabPart> parts;
  std::size_t row = grid.headerRows;
  do {
    // parts is empty only for the first band of rows, since each band adds at least one part; all
    // column runs of that band therefore share firstHeight.
    std::size_t end = CrossTabRowsThatFit(grid, rowHeights, row, parts.empty() ? firstHeight : height);
    for (const auto& c : columns) parts.push_back({row, end, c.first, c.second});
    row = end;
  } while (row < grid.rows);
  return parts;
}

}  // namespace kw::report
