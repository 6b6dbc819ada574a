// The report's charts as PrimeVue's Chart gets them. It imports 'chart.js/auto',
// which registers every chart type, scale and plugin (about 73 KB gzip); the
// build points that import here (see vite.config.js) so the page carries just
// what the two sales charts draw: a horizontal bar chart and a line chart on a
// category and a linear axis, with hover tooltips and chart.js's default colours.
import {
  BarController,
  BarElement,
  CategoryScale,
  Chart,
  Colors,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
} from 'chart.js';

export const chartParts = [
  BarController,
  BarElement,
  CategoryScale,
  Colors,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Tooltip,
];

Chart.register(...chartParts);

export default Chart;
