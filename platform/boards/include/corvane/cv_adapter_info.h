/* The board description the driver's boards are described by: the model capability record (a
 * row of the model table, models/), the board classes and the CvAdapterInfo record that both
 * calling forms of the board API fill with one layout. It lives with the driver-access interface,
 * which the board API includes it from. Usable from C and C++. */
#ifndef CORVANE_CV_ADAPTER_INFO_H
#define CORVANE_CV_ADAPTER_INFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CV_LAYOUT_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define CV_LAYOUT_ASSERT(cond, text) _Static_assert(cond, text)
#endif

/* One row of the model capability table. Nobody reads it by binary layout, so the texts are plain
 * pointers to constant strings. */
typedef struct CvModelCaps {
  uint32_t model_id;
  const char* name; /* family-kind-designation, or a placeholder */
  const char* bus;  /* "PCI", "PXI" */
  const char* dsp;
  const char* caps; /* capability tokens bits:KIND:first:last, blank separated */
  const char* short_text;
  const char* ai_ranges; /* range tokens: single-ended, then differential */
  const char* gains;
  const char* transfer_modes;
  uint32_t ai_rate; /* Hz, 0 without analog input */
  const char* ao_range;
  uint32_t ao_rate; /* Hz */
  const char* counter_chip;
  uint32_t base_clock;   /* Hz */
  uint32_t second_clock; /* Hz */
  uint32_t data_coding;  /* low 16 bits: analog-input data XOR; high 16 bits: data mask */
} CvModelCaps;

/* The board class of a description (a u32 field). */
typedef uint32_t CvBoardClass;
enum {
  CvClassNone = 0,
  CvClassMultifunction = 0x1,
  CvClassSimultaneous = 0x2,
  CvClassFirstGenMultifunction = 0x4,
  CvClassFirstGenSimultaneous = 0x8,
  CvClassAnalogOut = 0x10,
  CvClassDigitalIo = 0x20,
  CvClassesWithAnalogIn = 0x8F /* any of these bits: the board has analog input */
};

enum { CvMaxGains = 4, CvMaxRanges = 8 };

/* One subsystem of a board. For analog output the LSB slot holds codes per volt; for digital
 * I/O the channel count is the number of ports and the bits are bits per port. */
typedef struct CvSubsystemInfo {
  uint32_t channels;
  uint32_t bits;
  uint32_t rate; /* maximum rate or clock, Hz */
  uint32_t gain_count;
  float gains[CvMaxGains];
  uint32_t range_count;
  float range_min[CvMaxRanges];
  float range_max[CvMaxRanges];
  float lsb[CvMaxRanges];    /* volts per code */
  float offset[CvMaxRanges]; /* volts */
  uint16_t data_xor;
  uint16_t data_mask;
  uint32_t fifo_size;        /* samples */
  uint32_t second_fifo_size; /* samples */
  uint32_t reserved[3];
} CvSubsystemInfo;

enum { CvNameChars = 20, CvSerialChars = 208, CvPxiSignals = 5 };

/* 0xFF in a PXI routing byte: the signal is not routed to a trigger line. */
#define CV_PXI_UNROUTED 0xFFu

typedef struct CvAdapterInfo {
  uint32_t model_id; /* the PCI subsystem id's low 12 bits, PXI bit included */
  CvBoardClass board_class;
  char name[CvNameChars];
  char serial[CvSerialChars];
  CvSubsystemInfo analog_in;
  CvSubsystemInfo analog_out;
  CvSubsystemInfo digital_in;
  CvSubsystemInfo digital_out;
  CvSubsystemInfo counter;
  CvSubsystemInfo spare; /* left zero */
  uint8_t pxi_routing[CvPxiSignals];
  uint8_t padding[3];
} CvAdapterInfo;

/* Callers of both calling forms read these records by offset. */
CV_LAYOUT_ASSERT(sizeof(CvSubsystemInfo) == 188, "CvSubsystemInfo is 188 bytes");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, gains) == 16, "gains at 16");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, range_count) == 32, "range count at 32");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, range_min) == 36, "minimums at 36");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, range_max) == 68, "maximums at 68");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, lsb) == 100, "LSBs at 100");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, offset) == 132, "offsets at 132");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, data_xor) == 164, "data XOR at 164");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, data_mask) == 166, "data mask at 166");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, fifo_size) == 168, "FIFO size at 168");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, second_fifo_size) == 172, "second FIFO at 172");
CV_LAYOUT_ASSERT(offsetof(CvSubsystemInfo, reserved) == 176, "reserved at 176");

CV_LAYOUT_ASSERT(sizeof(CvAdapterInfo) == 1372, "CvAdapterInfo is 1372 bytes");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, board_class) == 4, "class at 4");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, name) == 8, "name at 8");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, serial) == 28, "serial at 28");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, analog_in) == 236, "analog input at 236");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, analog_out) == 424, "analog output at 424");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, digital_in) == 612, "digital input at 612");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, digital_out) == 800, "digital output at 800");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, counter) == 988, "counter-timer at 988");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, spare) == 1176, "sixth block at 1176");
CV_LAYOUT_ASSERT(offsetof(CvAdapterInfo, pxi_routing) == 1364, "PXI routing at 1364");

#ifdef __cplusplus
} /* extern "C" */
#endif

#undef CV_LAYOUT_ASSERT

#endif /* CORVANE_CV_ADAPTER_INFO_H */
