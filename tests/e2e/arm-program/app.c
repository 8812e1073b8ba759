// A small Cortex-M style program: a vector table, code, a constant table,
// initialised data copied from flash to RAM at start, and zeroed data.
extern unsigned int dataStart[], dataEnd[], dataLoad[], bssStart[], bssEnd[], stackTop[];
int main(void);

void ResetHandler(void) {
  unsigned int* from = dataLoad;
  for (unsigned int* to = dataStart; to < dataEnd;) *to++ = *from++;
  for (unsigned int* to = bssStart; to < bssEnd;) *to++ = 0;
  main();
  for (;;) {}
}

void FaultHandler(void) { for (;;) {} }

__attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))stackTop, ResetHandler, FaultHandler, FaultHandler};

static const unsigned short kTable[64] = {
    0x0101, 0x0202, 0x0303, 0x0404, 0x0505, 0x0606, 0x0707, 0x0808, 0x1111, 0x2222, 0x3333,
    0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0xEEEE};

unsigned int counter = 0x5EED1234;
unsigned char message[] = "flashed from the compiler's own output";
unsigned int scratch[32];

int main(void) {
  for (unsigned int i = 0; i < 64; ++i) {
    scratch[i & 31] += kTable[i] ^ message[i & 31];
    counter += scratch[i & 31];
  }
  return (int)counter;
}
