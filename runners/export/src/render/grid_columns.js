// How many columns a grid of n items draws. A grid asked for c columns whose rows are not fixed
// takes as many rows as c columns need, then spreads its items evenly over them: four items in
// three columns are two rows of two (not three and one left alone), five are three and two, two
// items use the whole width. The page and the PPTX lay grids out by this one rule.
export function balancedColumns(columns, count, rowsFixed = false) {
  const cols = Math.max(1, Math.floor(Number.isFinite(columns) ? columns : 1));
  if (rowsFixed || !(count > 0)) return cols;
  const rows = Math.ceil(count / cols);
  return Math.ceil(count / rows);
}
