SECTIONS {
  .text 0x7c3e : { *(.text) }
  .stage1 0x7e00 : AT(0x200) { *(.stage1) }
}
