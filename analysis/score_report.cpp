/*
 * Turns the figures of an evaluation into text, as an aligned table or as CSV. Both formatters
 * walk the scored pictures in the report's order, end their rows with the set's own figures, and
 * take the five figure cells from one helper, so the same figure reads the same in both. They
 * differ in the text that stands for an undefined figure and in the closing line with the mean,
 * which the table alone has.
 */
#include "analysis/score_report.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace sd {
namespace {

std::string TwoDecimals(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string TwoDecimals(const std::optional<double>& value, const char* undefined) {
  return value ? TwoDecimals(*value) : undefined;
}

// The percent and error columns of one row.
std::array<std::string, 5> FigureCells(const Figures& figures, const char* undefined) {
  return {TwoDecimals(figures.truthShadowPercent), TwoDecimals(figures.predictedShadowPercent),
          TwoDecimals(figures.ber, undefined), TwoDecimals(figures.shadowError, undefined),
          TwoDecimals(figures.nonShadowError, undefined)};
}

std::string CsvField(const std::string& text) {
  // A text without special characters goes out as it is. Otherwise it is wrapped in quotes and its
  // own quotes are doubled: a"b,c becomes "a""b,c".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string FormatTable(const EvalReport& report) {
  using Row = std::array<std::string, 7>;
  std::vector<Row> rows{{"picture", "size", "truth shadow %", "pred shadow %", "BER", "shadow error",
                         "non-shadow error"}};
  const auto add = [&](const std::string& name, const std::string& size, const Figures& figures) {
    const auto cells = FigureCells(figures, "undefined");
    rows.push_back({name, size, cells[0], cells[1], cells[2], cells[3], cells[4]});
  };
  for (const PictureScore& score : report.pictures) {
    add(score.picture, std::to_string(score.width) + "x" + std::to_string(score.height), score.figures);
  }
  add("ALL", "", report.set);

  // A column is as wide as its longest cell, the header's included, so the subtraction that sizes
  // the padding below cannot fall under zero.
  std::array<std::size_t, 7> widths{};
  for (const Row& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  // Two spaces part neighbouring columns: seven columns have six gaps, so 12 characters come on
  // top of the widths.
  std::size_t lineWidth = 2 * (widths.size() - 1);
  for (const std::size_t width : widths) lineWidth += width;

  std::string table;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // One rule goes under the header and one above the last row. With no pictures scored, "ALL" is
    // row 1, both conditions hold at once and a single rule is drawn.
    if (r == 1 || r + 1 == rows.size()) table += std::string(lineWidth, '-') + "\n";
    std::string line;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& cell = rows[r][c];
      const std::string pad(widths[c] - cell.size(), ' ');
      line += c == 0 ? cell + pad : "  " + pad + cell;  // names left, numbers right
    }
    table += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
  }
  table += "Mean of the per-picture BERs: ";
  if (report.mean) {
    table += TwoDecimals(report.mean->value) + " (" + std::to_string(report.mean->pictures) +
             (report.mean->pictures == 1 ? " picture)\n" : " pictures)\n");
  } else {
    table += "undefined (no picture has both shadow and non-shadow pixels)\n";
  }
  return table;
}

std::string FormatCsv(const EvalReport& report) {
  std::string csv = "picture,width,height,truth_shadow_pct,pred_shadow_pct,ber,shadow_error,nonshadow_error\n";
  const auto add = [&](const std::string& name, const std::string& width, const std::string& height,
                       const Figures& figures) {
    csv += CsvField(name) + "," + width + "," + height;
    // The comma is written even for an empty cell, so a row keeps its eight fields.
    for (const std::string& cell : FigureCells(figures, "")) csv += "," + cell;
    csv += "\n";
  };
  for (const PictureScore& score : report.pictures) {
    add(score.picture, std::to_string(score.width), std::to_string(score.height), score.figures);
  }
  add("ALL", "", "", report.set);
  return csv;
}

}  // namespace sd
