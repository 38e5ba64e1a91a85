// Smart slides (stored HTML with utility classes) as the Smart deck engine stores them: a title
// slide, a slide of cards with a picture the API serves, and a chart slide with its inline
// chart script. Colours are arbitrary values, so tests can look for them in the pixels.

export const SMART_COLOURS = { title: '#0F766E', card: '#FDE68A', bar: '#DC2626', page: '#F8FAFC' };

export const SMART_TEXTS = ['Smart deck title', 'A subtitle drawn with utility classes', 'First card', 'Second card', 'Revenue by quarter'];

const ROOT = 'relative h-[720px] w-[1280px] overflow-hidden';

export function smartSlides() {
  return [
    `<section class="${ROOT} flex flex-col items-center justify-center gap-6 bg-[${SMART_COLOURS.title}]" data-slide-type="title">
      <div class="absolute left-0 top-0 h-[40px] w-[1280px] bg-white/20" aria-hidden="true" data-decorative="true"></div>
      <h1 class="text-6xl font-bold tracking-tight text-white">Smart deck title</h1>
      <p class="text-2xl text-teal-100">A subtitle drawn with utility classes</p>
    </section>`,
    `<section class="${ROOT} bg-[${SMART_COLOURS.page}] p-16" data-slide-type="content">
      <h2 class="mb-8 text-4xl font-semibold text-slate-900">Two cards in a grid</h2>
      <div class="grid grid-cols-2 gap-8">
        <div class="flex h-[400px] flex-col gap-4 rounded-2xl bg-[${SMART_COLOURS.card}] p-8">
          <h3 class="text-3xl font-semibold text-[#111827]">First card</h3>
          <p class="text-xl leading-relaxed text-slate-700">Words in a card, some of them <span class="font-bold text-[#B91C1C]">in bold red</span>, wrapped over lines.</p>
        </div>
        <div class="flex h-[400px] flex-col gap-4 rounded-2xl bg-[${SMART_COLOURS.card}] p-8">
          <h3 class="text-3xl font-semibold uppercase text-[#111827]">Second card</h3>
          <img src="/app_data/images/photo.png" alt="" class="h-[200px] w-[320px] rounded-lg object-cover">
        </div>
      </div>
    </section>`,
    `<section class="${ROOT} flex flex-col gap-6 bg-white p-16" data-slide-type="content">
      <h2 class="text-4xl font-semibold text-slate-900">Revenue by quarter</h2>
      <canvas id="chart-a1b2c3" width="900" height="420" class="h-[420px] w-[900px]"></canvas>
      <script>
        (function () {
          new Chart(document.querySelector('#chart-a1b2c3'), {
            type: 'bar',
            data: { labels: ['Q1', 'Q2', 'Q3', 'Q4'], datasets: [{ label: 'Revenue', data: [12, 19, 15, 24], backgroundColor: '${SMART_COLOURS.bar}' }] },
            options: { responsive: false, animation: false, plugins: { legend: { display: false }, datalabels: { anchor: 'end', align: 'end' } } },
          });
        })();
      </script>
    </section>`,
  ];
}
