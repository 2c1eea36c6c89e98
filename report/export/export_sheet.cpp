#include "report/export/export_sheet.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/ui_text.h"
#include "report/export/export_error.h"
#include "report/export/export_image.h"

namespace kw::report {
namespace {

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr int kMaxPageBreaks = 1023;  // the sheet format's limit; later pages get none

// Edges closer than this (units) are one edge: a printer dot is far finer than a cell.
double Snap(double v) { return std::round(v); }

int IndexOf(const std::vector<double>& edges, double v) {
  return static_cast<int>(std::lower_bound(edges.begin(), edges.end(), Snap(v)) - edges.begin());
}

struct Cell {
  int row = 0, col = 0, lastRow = 0, lastCol = 0;
  std::uint32_t style = 0;
  std::string text;
};

lxw_color_t RgbOf(Color c) {
  return static_cast<lxw_color_t>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

// Throws for a failed library call; `step` names what failed and is asked for only then,
// as a lookup reads the language files.
template <class Step>
void Check(lxw_error err, Step step) {
  if (err != LXW_NO_ERROR)
    throw Error(ErrorKind::Io, FormatText(UiText("ExportSheetCannot", "spreadsheet: cannot {1}: {2}"),
                                          {step(), lxw_strerror(err)}));
}

class Sheet {
 public:
  Sheet(lxw_workbook* wb, const PageSource& r) : wb_(wb), r_(r) {}

  lxw_format* formatOf(std::uint32_t style) {
    auto it = formats_.find(style);
    if (it != formats_.end()) return it->second;
    const PreparedStyle& s = r_.style(style);
    lxw_format* f = workbook_add_format(wb_);
    format_set_font_name(f, s.font.name.c_str());
    format_set_font_size(f, s.font.height * 0.75);
    if (s.font.bold) format_set_bold(f);
    if (s.font.italic) format_set_italic(f);
    if (s.font.color != kBlack) format_set_font_color(f, RgbOf(s.font.color));
    if (s.fill != kNoColor) {
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, RgbOf(s.fill));
    }
    format_set_align(f, s.halign == HAlign::Center    ? LXW_ALIGN_CENTER
                        : s.halign == HAlign::Right   ? LXW_ALIGN_RIGHT
                        : s.halign == HAlign::Justify ? LXW_ALIGN_JUSTIFY
                                                      : LXW_ALIGN_LEFT);
    format_set_align(f, s.valign == VAlign::Center   ? LXW_ALIGN_VERTICAL_CENTER
                        : s.valign == VAlign::Bottom ? LXW_ALIGN_VERTICAL_BOTTOM
                                                     : LXW_ALIGN_VERTICAL_TOP);
    if (s.wordWrap) format_set_text_wrap(f);
    std::uint8_t line = s.frame.width >= 2.5   ? LXW_BORDER_THICK
                        : s.frame.width >= 1.5 ? LXW_BORDER_MEDIUM
                                               : LXW_BORDER_THIN;
    lxw_color_t color = RgbOf(s.frame.color);
    if (s.frame.left) format_set_left(f, line), format_set_left_color(f, color);
    if (s.frame.right) format_set_right(f, line), format_set_right_color(f, color);
    if (s.frame.top) format_set_top(f, line), format_set_top_color(f, color);
    if (s.frame.bottom) format_set_bottom(f, line), format_set_bottom_color(f, color);
    formats_.emplace(style, f);
    return f;
  }

 private:
  lxw_workbook* wb_;
  const PageSource& r_;
  std::map<std::uint32_t, lxw_format*> formats_;
};

// One object of a page alone on a page of its size, for drawing it as an image.
class OneObjectSource : public PageSource {
 public:
  OneObjectSource(const PageSource& from, const PreparedObject& o) : from_(from) {
    auto page = std::make_shared<PreparedPage>();
    page->width = o.width;
    page->height = o.height;
    PreparedObject moved = o;
    moved.left = 0;
    moved.top = 0;
    page->objects.push_back(std::move(moved));
    page_ = std::move(page);
  }
  std::size_t pageCount() const override { return 1; }
  bool complete() const override { return true; }
  std::shared_ptr<const PreparedPage> page(std::size_t) const override { return page_; }
  const PreparedStyle& style(std::uint32_t index) const override { return from_.style(index); }
  std::size_t styleCount() const override { return from_.styleCount(); }
  std::size_t outlineCount() const override { return 0; }
  OutlineEntry outlineEntry(std::size_t) const override { return {}; }
  const PreparedPicture& picture(std::uint32_t index) const override { return from_.picture(index); }
  std::size_t pictureCount() const override { return from_.pictureCount(); }

 private:
  const PageSource& from_;
  std::shared_ptr<const PreparedPage> page_;
};

// Pictures and charts have no cells: they float over the sheet as images where they are on
// the page, drawn at twice the sheet's resolution so that they stay sharp when zoomed or
// printed. The library keeps a copy of every image inserted until the workbook is closed
// (even of one it will write once), so their bytes are bounded: past the bound the
// images are left out and the cells still come.
class SheetImages {
 public:
  SheetImages(FontSource& fonts, std::size_t budget) : rasterizer_(fonts, 2 * kUnitsPerInch), left_(budget) {}

  static bool Wanted(const PageSource& r, const PreparedObject& o) {
    ObjectKind kind = r.styleOf(o).kind;
    return (kind == ObjectKind::Picture || kind == ObjectKind::Chart) && o.width >= 1 && o.height >= 1;
  }

  // `row`, `col`: the cell holding the object's top left corner; `x`, `y`: that corner's
  // distance from the cell's, in units (the sheet's pixels).
  void insert(lxw_worksheet* ws, const PageSource& r, const PreparedObject& o, lxw_row_t row, lxw_col_t col,
              double x, double y) {
    if (left_ == 0) return;
    rasterizer_.render(OneObjectSource(r, o), 0, image_);
    const std::string& png = encoder_.encode(image_);
    if (png.size() > left_) {
      left_ = 0;  // the rest in page order goes too, rather than whichever happen to fit
      return;
    }
    left_ -= png.size();
    lxw_image_options options = {};
    options.x_offset = static_cast<std::int32_t>(std::lround(std::max(0.0, x)));
    options.y_offset = static_cast<std::int32_t>(std::lround(std::max(0.0, y)));
    options.x_scale = o.width / image_.width;
    options.y_scale = o.height / image_.height;
    options.object_position = LXW_OBJECT_MOVE_AND_SIZE;
    Check(worksheet_insert_image_buffer_opt(ws, row, col, reinterpret_cast<const unsigned char*>(png.data()),
                                            png.size(), &options),
          [] { return UiText("ExportSheetStepImage", "place a picture"); });
  }

 private:
  static constexpr double kUnitsPerInch = 96;
  PageRasterizer rasterizer_;
  Image image_;
  PngEncoder encoder_;
  std::size_t left_;  // bytes the images may still take
};

std::vector<double> SortedUnique(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The cell of `edges` (sorted, the first cell ending at the first edge) that holds `v`, and
// where that cell starts.
int CellOf(const std::vector<double>& edges, double v, double* start) {
  auto after = std::upper_bound(edges.begin(), edges.end(), v);
  *start = after == edges.begin() ? 0 : *(after - 1);
  return static_cast<int>(after - edges.begin());
}

void Fill(lxw_workbook* wb, lxw_worksheet* ws, const PageSource& r, SheetImages& images,
          const PageProgress& progress) {
  Sheet sheet(wb, r);
  auto isMemo = [&](const PreparedObject& o) {
    return r.styleOf(o).kind == ObjectKind::Memo && o.width > 0 && o.height > 0;
  };
  std::vector<double> xs;
  for (std::size_t i = 0; i < r.pageCount(); ++i)
    for (const auto& o : r.page(i)->objects)
      if (isMemo(o)) {
        xs.push_back(Snap(o.left));
        xs.push_back(Snap(o.left + o.width));
      }
  xs = SortedUnique(std::move(xs));
  if (xs.size() > static_cast<std::size_t>(kMaxColumns))
    throw Error(ErrorKind::Io, UiText("ExportSheetTooManyColumns",
                                      "spreadsheet: the pages need more columns than a sheet holds"));
  // The space left of the first edge becomes column A, so the sheet starts at the margin.
  if (!xs.empty()) {
    double margin = xs.front();
    Check(worksheet_set_column_pixels(ws, 0, 0, static_cast<std::uint32_t>(margin), nullptr),
          [] { return UiText("ExportSheetStepColumn", "size a column"); });
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
      Check(worksheet_set_column_pixels(ws, static_cast<lxw_col_t>(i + 1), static_cast<lxw_col_t>(i + 1),
                                        static_cast<std::uint32_t>(xs[i + 1] - xs[i]), nullptr),
            [] { return UiText("ExportSheetStepColumn", "size a column"); });
  }

  std::vector<lxw_row_t> breaks;
  int base = 0;  // first sheet row of the page (0-based)
  for (std::size_t index = 0; index < r.pageCount(); ++index) {
    std::shared_ptr<const PreparedPage> kept = r.page(index);
    const PreparedPage& p = *kept;
    std::vector<double> ys{0};
    for (const auto& o : p.objects)
      if (isMemo(o)) {
        ys.push_back(Snap(o.top));
        ys.push_back(Snap(o.top + o.height));
      }
    ys.push_back(Snap(p.height));
    ys = SortedUnique(std::move(ys));
    int rows = static_cast<int>(ys.size()) - 1;
    if (rows < 1) rows = 1;
    if (base + rows > kMaxRows)
      throw Error(ErrorKind::Io, UiText("ExportSheetTooManyRows",
                                        "spreadsheet: the report needs more rows than a sheet holds"));
    for (int i = 0; i + 1 < static_cast<int>(ys.size()); ++i)
      Check(worksheet_set_row_pixels(ws, static_cast<lxw_row_t>(base + i),
                                     static_cast<std::uint32_t>(ys[i + 1] - ys[i]), nullptr),
            [] { return UiText("ExportSheetStepRow", "size a row"); });

    std::vector<Cell> cells;
    std::map<std::pair<int, int>, std::size_t> taken;  // cell -> entry covering it
    for (const auto& o : p.objects) {
      if (!isMemo(o)) continue;
      Cell c;
      c.row = IndexOf(ys, o.top);
      c.lastRow = std::max(c.row, IndexOf(ys, o.top + o.height) - 1);
      c.col = IndexOf(xs, o.left) + 1;
      c.lastCol = std::max(c.col, IndexOf(xs, o.left + o.width));
      c.style = o.style;
      c.text = o.text;
      auto at = taken.find({c.row, c.col});
      if (at != taken.end()) {
        Cell& first = cells[at->second];
        if (!c.text.empty()) first.text += (first.text.empty() ? "" : "\n") + c.text;
        continue;
      }
      // Cover only what no earlier memo covers: shrink to the free rectangle.
      for (int y = c.row; y <= c.lastRow; ++y)
        for (int x = c.col; x <= c.lastCol; ++x)
          if ((y != c.row || x != c.col) && taken.count({y, x})) {
            if (y == c.row) c.lastCol = x - 1;
            else c.lastRow = y - 1;
          }
      for (int y = c.row; y <= c.lastRow; ++y)
        for (int x = c.col; x <= c.lastCol; ++x) taken[{y, x}] = cells.size();
      cells.push_back(std::move(c));
    }
    for (const auto& o : p.objects) {
      if (!SheetImages::Wanted(r, o)) continue;
      // Rows: the page's own (ys starts at its top); columns: A is the margin.
      double rowStart = 0, colStart = 0;
      int row = std::clamp(CellOf(ys, o.top, &rowStart) - 1, 0, rows - 1);
      rowStart = ys[static_cast<std::size_t>(row)];  // a corner outside the page: its nearest row
      int col = CellOf(xs, o.left, &colStart);
      images.insert(ws, r, o, static_cast<lxw_row_t>(base + row), static_cast<lxw_col_t>(col),
                    o.left - colStart, o.top - rowStart);
    }
    for (const Cell& c : cells) {
      lxw_format* f = sheet.formatOf(c.style);
      auto row = static_cast<lxw_row_t>(base + c.row);
      auto col = static_cast<lxw_col_t>(c.col);
      if (c.lastRow > c.row || c.lastCol > c.col) {
        Check(worksheet_merge_range(ws, row, col, static_cast<lxw_row_t>(base + c.lastRow),
                                    static_cast<lxw_col_t>(c.lastCol), c.text.c_str(), f),
              [] { return UiText("ExportSheetStepMerge", "merge cells"); });
      } else {
        Check(c.text.empty() ? worksheet_write_blank(ws, row, col, f)
                             : worksheet_write_string(ws, row, col, c.text.c_str(), f),
              [] { return UiText("ExportSheetStepCell", "write a cell"); });
      }
    }
    base += rows;
    if (index + 1 < r.pageCount() && breaks.size() < kMaxPageBreaks)
      breaks.push_back(static_cast<lxw_row_t>(base));
    if (progress) progress(index + 1);
  }
  if (!breaks.empty()) {
    breaks.push_back(0);
    Check(worksheet_set_h_pagebreaks(ws, breaks.data()),
          [] { return UiText("ExportSheetStepBreaks", "set page breaks"); });
  }
}

}  // namespace

void WriteSheetFile(const PageSource& report, FontSource& fonts, const std::string& title,
                    const std::string& path, const PageProgress& progress, std::size_t imageBytes) {
  namespace fs = std::filesystem;
  fs::path target = fs::u8path(path);
  fs::path part = target;
  part += ".part.xlsx";
  // The library reports a file it cannot create on stderr, and only as it closes: find out
  // first, so that a missing or read-only folder is one clear error before any work.
  {
    std::ofstream probe(part, std::ios::binary | std::ios::trunc);
    if (!probe)
      throw Error(ErrorKind::Io, FormatText(UiText("ExportCannotCreate", "cannot create {1}"), {path}));
  }
  SheetImages images(fonts, imageBytes);
  lxw_workbook* wb = workbook_new(part.u8string().c_str());
  if (!wb) {
    std::error_code ec;
    fs::remove(part, ec);
    throw Error(ErrorKind::Io, FormatText(UiText("ExportCannotCreate", "cannot create {1}"), {path}));
  }
  try {
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    if (!ws)
      throw Error(ErrorKind::Io, UiText("ExportSheetCannotAddSheet", "spreadsheet: cannot add a sheet"));
    std::string titleCopy = title;  // the library's field is not const
    if (!title.empty()) {
      lxw_doc_properties props = {};
      props.title = titleCopy.data();
      workbook_set_properties(wb, &props);
    }
    Fill(wb, ws, report, images, progress);
  } catch (...) {
    workbook_close(wb);
    std::error_code ec;
    fs::remove(part, ec);
    throw;
  }
  lxw_error err = workbook_close(wb);
  std::error_code ec;
  if (err != LXW_NO_ERROR) {
    fs::remove(part, ec);
    throw Error(ErrorKind::Io, CannotWriteText(path, lxw_strerror(err)));
  }
  fs::rename(part, target, ec);
  if (ec) {
    fs::remove(part, ec);
    throw Error(ErrorKind::Io, CannotWriteText(path, ec.message()));
  }
}

}  // namespace kw::report
