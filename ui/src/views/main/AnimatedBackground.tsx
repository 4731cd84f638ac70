import { motion } from 'framer-motion';

const first = 'rgb(139 92 246)';
const second = 'rgb(167 139 250)';

const microphone = [
  'M 400 600 C 400 550, 350 520, 300 550',
  'M 400 600 C 400 550, 450 520, 500 550',
  'M 400 600 L 400 460',
  'M 375 460 L 425 460 L 425 360 A 25 25 0 0 0 375 360 L 375 460',
];
const branches = [
  'M 400 335 C 400 280, 320 240, 260 280',
  'M 400 335 C 400 280, 480 240, 540 280',
  'M 400 335 C 400 250, 380 180, 400 120',
];
const dots = [
  { cx: 260, cy: 280, r: 3, colour: second, delay: 5 },
  { cx: 540, cy: 280, r: 3, colour: second, delay: 5.2 },
  { cx: 400, cy: 120, r: 4, colour: first, delay: 5.4 },
];

// Drawn once when first shown; nothing repeats.
export function AnimatedBackground() {
  return (
    <div className="pointer-events-none absolute inset-0 opacity-[0.08]" aria-hidden>
      <svg viewBox="0 0 800 600" preserveAspectRatio="xMidYMid slice" className="h-full w-full">
        <defs>
          <radialGradient id="micGlow">
            <stop offset="0%" stopColor="#7c3aed" stopOpacity={0.4} />
            <stop offset="100%" stopColor="#7c3aed" stopOpacity={0} />
          </radialGradient>
        </defs>
        <motion.circle
          cx={400}
          cy={335}
          r={80}
          fill="url(#micGlow)"
          initial={{ opacity: 0 }}
          animate={{ opacity: 0.3 }}
          transition={{ duration: 2, delay: 3 }}
        />
        <g fill="none" stroke="currentColor" style={{ color: first }} strokeWidth={2}>
          {microphone.map((d) => (
            <motion.path
              key={d}
              d={d}
              initial={{ pathLength: 0, opacity: 0 }}
              animate={{ pathLength: 1, opacity: 1 }}
              transition={{ duration: 4, ease: 'easeInOut' }}
            />
          ))}
        </g>
        <g fill="none" stroke="currentColor" style={{ color: second }} strokeWidth={1.5}>
          {branches.map((d) => (
            <motion.path
              key={d}
              d={d}
              initial={{ pathLength: 0, opacity: 0 }}
              animate={{ pathLength: 1, opacity: 1 }}
              transition={{ duration: 4, ease: 'easeOut', delay: 2 }}
            />
          ))}
        </g>
        {dots.map(({ cx, cy, r, colour, delay }) => (
          <motion.circle
            key={`${cx},${cy}`}
            cx={cx}
            cy={cy}
            r={r}
            fill={colour}
            initial={{ scale: 0 }}
            animate={{ scale: 1 }}
            transition={{ duration: 0.5, delay }}
          />
        ))}
      </svg>
    </div>
  );
}
