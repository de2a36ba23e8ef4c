// The LZSS container codec: a 4096-byte ring, matches of 3 to 18 bytes found through 256 binary
// search trees, and the container around the payload (a scrambled size word, then the payload
// scrambled word by word).
//
// Container layout (little-endian), L bytes long; L is known to the caller, not stored:
//   0      u32  unpacked size XOR the instance's size constant
//   4      ...  token stream; each whole 32-bit word from offset 4 is XORed with the payload
//               constant, a trailing 1 to 3 bytes are stored plain
// Token stream: groups of up to eight tokens, each led by a flag byte read from its least
// significant bit up (1 = literal byte, 0 = match of two bytes b0 b1: ring position
// b0 | (b1 & 0xF0) << 4, length (b1 & 0x0F) + 3). The ring starts zero-filled and writing starts
// at position 4078.
//
// Two properties every producer must know: the encoder never reads the last input byte, and the
// decoder never decodes the last container byte. The final token (up to 18 bytes) and the last
// input byte are therefore lost on a round trip, so producers append at least 19 zero bytes to
// their data before compressing and record the lengthened size.
//
// Two instances with their own state and their own constant pair: A (the pack index and the
// binary model files) and B (no user yet). Calls on one instance must not overlap.
#pragma once

#include <cstdint>

// ---- Instance A ----

// Compresses input into a complete container at output and returns its length, 4 for an input of
// 0 or 1 byte. Returns 0 (and leaves output unspecified) when the container would not fit in
// outputCapacity or an argument is negative or null; 4 + n + ceil(n / 8) bytes always suffice.
int32_t CompressLzss(const void* input, int32_t inputSize, void* output, int32_t outputCapacity);

// The unpacked size recorded in the container's first word (unchanged by decompression).
int32_t GetLzssUnpackedSize(const void* container);

// Descrambles the container's payload in place and decodes it into output, writing at most
// outputCapacity bytes and reading nothing at or past containerLength. Returns the bytes
// produced; decoding stops, without error, at whichever comes first of the capacity and the
// container's last byte. Every reader of outside data calls this form.
int32_t DecompressLzssBounded(void* container, int32_t containerLength, void* output,
                              int32_t outputCapacity);

// The same, with the capacity taken from the container's own recorded unpacked size: output
// must hold that many bytes.
int32_t DecompressLzss(void* container, int32_t containerLength, void* output);

// XORs each of the first byteCount / 4 whole 32-bit words with the payload constant; its own
// inverse.
void ScrambleLzssWords(void* words, int32_t byteCount);

// Worst-case container length for n input bytes (every token a literal).
int32_t LzssWorstCaseSize(int32_t inputSize);

// Which counts a reader of outside data may trust. The size word at offset 0 is only a claim:
// a cut container keeps it while it decodes to less, and its missing tail would read as the
// reader's zero fill. ContainerCanProduce bounds the claim from above, before the reader
// allocates that much. The count the decoder returns is what the container really held, and
// DecompressLzssWhole says whether that is all the claim: a whole container ends at its last
// byte with its final token, which with the last input byte (never read by the encoder) makes up
// exactly the rest. A reader accepts the data only when both hold. Either instance's containers
// have the same shape; the whole check is offered for instance A, the one with readers.

// The bytes a whole container decodes short of its recorded size at most: the last input byte
// and a final token of up to 18 bytes. Producers pad with at least this many zero bytes.
constexpr int32_t kLzssLostTail = 19;

// Whether a container of containerSize bytes can unpack to length bytes: at most 144 bytes come
// out of 17 container bytes (a group of eight 18-byte matches), plus the lost tail.
bool ContainerCanProduce(uint32_t containerSize, uint32_t length);

// DecompressLzssBounded, and *whole set to whether the container was whole: its token stream
// ended at its last byte and the bytes produced are all its recorded size holds (or the output
// filled up first). False for a container cut anywhere, and for one whose size word claims more
// or less than its tokens give. Returns the bytes produced.
int32_t DecompressLzssWhole(void* container, int32_t containerLength, void* output,
                            int32_t outputCapacity, bool* whole);

// ---- Instance B ----

int32_t CompressLzssB(const void* input, int32_t inputSize, void* output, int32_t outputCapacity);
int32_t GetLzssUnpackedSizeB(const void* container);
int32_t DecompressLzssBoundedB(void* container, int32_t containerLength, void* output,
                               int32_t outputCapacity);
int32_t DecompressLzssB(void* container, int32_t containerLength, void* output);
void ScrambleLzssWordsB(void* words, int32_t byteCount);
