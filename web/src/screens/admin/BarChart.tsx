import { type Bar, barHeights, chartLabel } from "./dashboardFormat";

const TONES = 4;

/** A plain bar chart; screen readers hear its title and every bar's value. */
export function BarChart({ title, bars }: { title: string; bars: Bar[] }) {
  const heights = barHeights(bars);
  return (
    <figure class="desk-chart">
      <figcaption>{title}</figcaption>
      <svg
        role="img"
        aria-label={chartLabel(title, bars)}
        viewBox={`0 0 ${Math.max(1, bars.length) * 24} 140`}
        preserveAspectRatio="none"
      >
        {bars.map((bar, index) => (
          <rect
            key={bar.label}
            class={`desk-bar desk-tone-${index % TONES}`}
            x={index * 24 + 4}
            y={140 - (heights[index] ?? 0)}
            width={16}
            height={heights[index]}
          />
        ))}
      </svg>
    </figure>
  );
}
