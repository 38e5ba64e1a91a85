// The chart library that Smart slides' inline scripts draw with, and its value-label plugin,
// put into the page ahead of the slides. Charts are drawn at once (no animation, fixed size)
// and at twice the pixel density, so PDF pages and slide pictures show sharp charts.

import { packageText } from './package_files.js';

let scripts = null;

// A script's text as an inline <script>: its own text can never close the element early.
const inline = (text) => `<script>${text.replace(/<\/(script)/gi, '<\\/$1')}</script>`;

export function chartRuntimeHtml() {
  if (!scripts) {
    const chart = packageText('chart.js', 'dist/chart.umd.min.js');
    const labels = packageText('chartjs-plugin-datalabels', 'dist/chartjs-plugin-datalabels.min.js');
    const setup = [
      'Chart.register(ChartDataLabels);',
      'Chart.defaults.animation = false;',
      'Chart.defaults.responsive = false;',
      'Chart.defaults.devicePixelRatio = 2;',
    ].join('\n');
    scripts = inline(chart) + inline(labels) + inline(setup);
  }
  return scripts;
}
