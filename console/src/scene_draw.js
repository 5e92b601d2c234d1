// A shared scene drawn in the page from its scene text (the line format: template name |
// rotation w | rotation z | scale x | scale y | position x | position y), each block as its
// template's box, turned and scaled as the game places it, over the ground. It is a moderator's
// view of what was built, not the game's rendering: no textures, no physics.

// Each template's size at scale 1 in world units, and its face and edge colours.
const templates = {
  Crate: [1, 1, "#b37d3d", "#66401a"],
  Log: [2, 0.5, "#8c5429", "#4d2b12"],
  Plank: [2, 0.25, "#d4a666", "#805c2e"],
  Rock: [1, 1, "#85878f", "#4d4f57"],
  ConcretePillar: [0.5, 2, "#bdbdc2", "#73737a"],
  ConcreteBlock: [1, 1, "#adb0b5", "#6b6b73"],
};
const groundY = -5;
const maximumLines = 5000;

// The blocks of a scene text; lines that are not blocks of a known template are skipped.
export function parseScene(text) {
  const blocks = [];
  for (const line of text.split("\n").slice(0, maximumLines)) {
    const fields = line.split("|");
    if (fields.length !== 7) continue;
    const name = fields[0].trim();
    const numbers = fields.slice(1).map(Number);
    if (!templates[name] || !numbers.every(Number.isFinite)) continue;
    const [w, z, sx, sy, x, y] = numbers;
    blocks.push({ name, angle: 2 * Math.atan2(z, w), sx, sy, x, y });
  }
  return blocks;
}

// Draws `blocks` to fit `canvas`; returns how many were drawn.
export function drawScene(canvas, blocks) {
  const g = canvas.getContext("2d");
  const { width, height } = canvas;
  const sky = g.createLinearGradient(0, 0, 0, height);
  sky.addColorStop(0, "#5b86c4");
  sky.addColorStop(1, "#cfe3f3");
  g.fillStyle = sky;
  g.fillRect(0, 0, width, height);
  let left = -6, right = 6, top = 2;
  for (const b of blocks) {
    const [bw, bh] = templates[b.name];
    const r = Math.hypot(bw * b.sx, bh * b.sy) / 2;
    left = Math.min(left, b.x - r);
    right = Math.max(right, b.x + r);
    top = Math.max(top, b.y + r);
  }
  const margin = 1;
  const scale = Math.min(width / (right - left + 2 * margin), height / (top - groundY + 2 * margin));
  const toX = (x) => width / 2 + (x - (left + right) / 2) * scale;
  const toY = (y) => height - margin * scale - (y - groundY) * scale;
  g.fillStyle = "#4f8a32";
  g.fillRect(0, toY(groundY), width, height - toY(groundY));
  for (const b of blocks) {
    const [bw, bh, face, edge] = templates[b.name];
    g.save();
    g.translate(toX(b.x), toY(b.y));
    g.rotate(-b.angle);
    const w = bw * b.sx * scale, h = bh * b.sy * scale;
    g.fillStyle = face;
    g.strokeStyle = edge;
    g.lineWidth = Math.max(1, scale * 0.06);
    g.fillRect(-w / 2, -h / 2, w, h);
    g.strokeRect(-w / 2, -h / 2, w, h);
    g.restore();
  }
  return blocks.length;
}
