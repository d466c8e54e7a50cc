// A one-page PDF written by hand, so the demo catalog's document has real bytes, a size and a digest.

const pageWidth = 612;
const pageHeight = 792;
const titleSize = 20;
const lineSize = 12;
const left = 72;
const titleTop = 720;
const lineStep = 22;

/** A PDF string literal: backslashes and parentheses escaped, anything outside printable ASCII left out. */
function pdfString(text: string): string {
  const printable = text.replace(/[^\x20-\x7e]/g, '');
  return `(${printable.replace(/[\\()]/g, (c) => `\\${c}`)})`;
}

function pageContent(title: string, lines: readonly string[]): string {
  const ops = ['BT', `/F1 ${titleSize} Tf`, `${left} ${titleTop} Td`, `${pdfString(title)} Tj`, `/F1 ${lineSize} Tf`];
  for (const line of lines) ops.push(`0 -${lineStep} Td`, `${pdfString(line)} Tj`);
  ops.push('ET');
  return ops.join('\n');
}

/**
 * A PDF 1.4 file of one US Letter page: the title in 20-point Helvetica, then each line in 12 points,
 * 22 points below the one before.
 */
export function demoPdf(title: string, lines: readonly string[]): Uint8Array<ArrayBuffer> {
  const content = pageContent(title, lines);
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] ` +
      '/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    `<< /Length ${content.length} >>\nstream\n${content}\nendstream`,
  ];
  // Every character is ASCII, so offsets in the text are byte offsets in the file.
  let text = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xrefAt = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) text += `${String(offset).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xrefAt}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}
