// Archives built field by field, for the page's tests: names the packer would not make (folders,
// code page 932 bytes, control bytes), and damaged ones.
import {Buffer} from "node:buffer";

class BitWriter {
  constructor() { this.bytes = []; this.bits = 0; this.current = 0; }
  bit(value) {
    this.current = (this.current << 1) | (value & 1);
    if (++this.bits === 8) { this.bytes.push(this.current); this.bits = 0; this.current = 0; }
  }
  field(value, count) { for (let i = count - 1; i >= 0; --i) this.bit(Math.floor(value / 2 ** i) % 2); }
  // A 2-bit width class (8, 16, 24 or 32 value bits), then the value.
  varint(value) {
    const unsigned = value >>> 0;
    const width = unsigned < 1 << 8 ? 0 : unsigned < 1 << 16 ? 1 : unsigned < 1 << 24 ? 2 : 3;
    this.field(width, 2);
    this.field(unsigned, 8 * (width + 1));
  }
  align() { while (this.bits !== 0) this.bit(0); }
  get length() { return this.bytes.length; }
}

// `entries`: [{name: Buffer of the stored name bytes, data: Buffer, size}], each stored as
// literal codes; `size`, when given, is what the row claims instead of the data's length.
// Returns the archive's bytes.
export function buildArchive(entries) {
  const data = new BitWriter();
  for (let i = 0; i < 13; ++i) data.field(0, 8);
  const rows = [];
  for (const entry of entries) {
    const offset = data.length;
    for (const byte of entry.data) { data.bit(1); data.field(byte, 8); }
    data.align();
    let checksum = 0;
    for (const byte of data.bytes.slice(offset)) checksum = (checksum + byte) >>> 0;
    rows.push({offset, checksum, size: entry.size ?? entry.data.length, name: entry.name});
  }
  const tableOffset = data.length;
  const table = new BitWriter();
  for (const row of rows) {
    for (const value of [0, 0, row.checksum, row.offset, row.size]) table.varint(value);
    for (const byte of row.name) table.field(byte, 8);
    table.field(0, 8);
  }
  table.align();
  const header = new BitWriter();
  for (const byte of Buffer.from("ZVK3")) header.field(byte, 8);
  header.varint(entries.length);
  header.varint(tableOffset);
  header.align();
  const bytes = Buffer.from([...data.bytes, ...table.bytes]);
  Buffer.from(header.bytes).copy(bytes, 0);
  return bytes;
}
