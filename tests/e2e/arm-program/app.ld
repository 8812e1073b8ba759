/* The program's flash lies in the part's window (linked at 0x80000, as the
   parts' flash is) below the boot loader of the smallest part; its
   initialised data runs in RAM and is stored in flash behind the code. */
MEMORY
{
  FLASH (rx) : ORIGIN = 0x00080000, LENGTH = 0x7800
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 4K
}
ENTRY(ResetHandler)
SECTIONS
{
  .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > FLASH
  .data : { dataStart = .; *(.data*) . = ALIGN(4); dataEnd = .; } > RAM AT > FLASH
  dataLoad = LOADADDR(.data);
  .bss (NOLOAD) : { bssStart = .; *(.bss*) *(COMMON) . = ALIGN(4); bssEnd = .; } > RAM
  stackTop = ORIGIN(RAM) + LENGTH(RAM);
  /DISCARD/ : { *(.ARM.exidx*) *(.comment) *(.ARM.attributes) }
}
