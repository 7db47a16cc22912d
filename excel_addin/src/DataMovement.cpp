// Data movement between the worksheet and the workers: analog blocks through the host's C
// interface, digital ports and counters cell by cell through automation. Every update runs in
// its own exception frame: a failed one changes nothing visible and the next tick tries again.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DataMovement.h"
#include "Fourier.h"
#include "MainForm.h"
#include "Thermocouple.h"
#include "XlCall.h"

namespace quillon {

int SpectrumLength(std::int64_t n) {
  if (n < 4 || n >= 65536) return 0;
  int length = 4;
  while (length * 2 <= n) length *= 2;
  return length;
}

void BlackmanHarris(float* x, int length) {
  for (int k = 1; k < length; ++k) {
    const float a = 6.283184f * float(k) / float(length);
    const float w = 0.35875f - 0.48829f * std::cos(a) + 0.14128f * std::cos(2 * a) - 0.01168f * std::cos(3 * a);
    const float weighted = 2.778f * x[k] * w;
    if (std::isfinite(weighted)) x[k] = weighted;
  }
}

std::uint16_t OutputCode(double volts, std::uint32_t mask) {
  // Beyond ±10 V the code is held at the end of the scale: a wrapped code would put out a
  // voltage of the other sign.
  const double code = std::nearbyint((volts + 10) * mask / 20);
  return static_cast<std::uint16_t>(std::clamp(code, 0.0, double(mask)));
}

bool BlockFits(std::int64_t firstRow, std::int64_t rows, std::int64_t firstColumn, std::int64_t columns) {
  return rows >= 1 && rows <= 65535 && columns >= 1 && firstRow >= 0 && firstRow + rows <= 65536 && firstColumn >= 0 &&
         firstColumn + columns <= 256;
}

namespace {

using excel::XLOPER;

// A reference record to a block of the sheet `sheetId` names (0-based rows and columns).
struct SheetBlock {
  excel::XLMREF mref{};
  XLOPER ref{};
  SheetBlock(std::uint32_t sheetId, std::int64_t row, std::int64_t rows, std::int64_t column, std::int64_t columns) {
    mref.count = 1;
    mref.reftbl[0] = {std::uint16_t(row), std::uint16_t(row + rows - 1), std::uint8_t(column),
                      std::uint8_t(column + columns - 1)};
    ref.xltype = excel::xltypeRef;
    ref.val.mref.lpmref = &mref;
    ref.val.mref.idSheet = sheetId;
  }
};

bool ActiveSheetId(std::uint32_t& id) {
  XLOPER sheet{};
  if (CallExcel(excel::xlSheetId, &sheet, {&NoArgument}) != excel::xlretSuccess) return false;
  id = sheet.val.mref.idSheet;
  return true;
}

XLOPER Number(double v) {
  XLOPER r{};
  r.xltype = excel::xltypeNum;
  r.val.num = v;
  return r;
}

// f(port, k) for each enabled and checked port box, k counting them from 1.
template <class F>
void ForEachCheckedPort(const std::array<PortBox, kPorts>& boxes, F f) {
  int k = 0;
  for (int p = 0; p < kPorts; ++p)
    if (boxes[std::size_t(p)].enabled && boxes[std::size_t(p)].Checked()) f(p, ++k);
}

enum CellType : std::uint16_t { kVolt, kRaw, kJF, kKF, kJC, kKC, kFFT, kFFTWindowed };

template <class Body>
void Silently(Body body) {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

void TMain::InputDataHandler(const std::uint16_t* samples, DWORD count, DWORD /*step: always 1*/) {
  if (InputFifo) InputFifo->PutDroppingOnOverrun(samples, count);
}

void TMain::UpdateAnalogInput() {
  Silently([&] {
    if (!AInThread || AInThread->Terminated() || !InputFifo) return;
    if (AInTimer->Interval() != SavedAInInterval) AInTimer->SetInterval(SavedAInInterval);
    const std::int64_t channels = AInChannels;
    if (channels < 1) return;
    const std::int64_t points = Controls.AInPoints.value;
    const std::int64_t maxScans = std::llround(Controls.AInUpdateRate.value / 1000.0 * Controls.AInSampRate.value);
    std::int32_t& pointsDone = PointsDone[kAIn - 1];
    std::int64_t n = InputFifo->Waiting() / channels;
    if (pointsDone + n > points) n = points - pointsDone;
    else if (n <= 0) return;
    if (Controls.AInUpdateMode.index == 1) InputFifo->KeepNewest(std::int32_t(points * channels));
    if (maxScans > 0 && n > maxScans) n = maxScans;
    n = std::min<std::int64_t>(n, 65535);  // the most rows one array record holds
    if (n <= 0) return;

    const CvSubsystemInfo& block = Board().analog_in;
    const std::uint16_t mask = block.data_mask, xorWord = block.data_xor;
    if (AInNextRow > Controls.AInStartRow.value + points - 2) AInNextRow = Controls.AInStartRow.value - 1;

    std::vector<ChannelEntry> entries(static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = AInEntryShown(i);
    auto volts = [&](std::uint16_t s, std::size_t i) {
      const std::uint16_t code = static_cast<std::uint16_t>((s & mask) ^ xorWord);
      return float(code) * AInScale[i] + AInOffset[i];
    };

    // The spectra, from the first L scans waiting, which stay in the FIFO.
    const int length = SpectrumLength(n);
    std::vector<std::vector<float>> magnitude(entries.size());
    if (length > 0 && std::any_of(entries.begin(), entries.end(), [](const ChannelEntry& e) { return e.Type >= kFFT; })) {
      std::vector<std::uint16_t> scans(std::size_t(length) * entries.size());
      InputFifo->Peek(scans.data(), scans.size());
      const std::size_t size = static_cast<std::size_t>(length);
      std::vector<float> re(size), im(size), reOut(size), imOut(size);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].Type < kFFT) continue;
        for (int k = 0; k < length; ++k) re[std::size_t(k)] = volts(scans[std::size_t(k) * entries.size() + i], i);
        std::fill(im.begin(), im.end(), 0.0f);
        if (entries[i].Type == kFFTWindowed) BlackmanHarris(re.data(), length);
        if (FFT(std::uint16_t(length), re.data(), im.data(), reOut.data(), imOut.data())) continue;
        magnitude[i].resize(std::size_t(length / 4));
        for (std::size_t j = 0; j < magnitude[i].size(); ++j) magnitude[i][j] = std::sqrt(reOut[j] * reOut[j] + imOut[j] * imOut[j]);
      }
    }

    const std::size_t cells = std::size_t(n) * entries.size();
    std::vector<XLOPER> records(cells);
    std::vector<std::uint16_t> samples(cells);
    const std::size_t taken = InputFifo->Take(samples.data(), cells);
    std::fill(samples.begin() + std::ptrdiff_t(taken), samples.end(), std::uint16_t(0));
    for (std::size_t j = 0; j < std::size_t(n); ++j) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::uint16_t s = samples[j * entries.size() + i];
        XLOPER& r = records[j * entries.size() + i];
        const float v = volts(s, i);
        switch (entries[i].Type) {
          case kVolt: r = Number(v); break;
          case kRaw:
            r.xltype = excel::xltypeInt;
            r.val.w = static_cast<std::int16_t>((s & mask) ^ xorWord);
            break;
          case kJF: case kKF: case kJC: case kKC: {
            const bool j = entries[i].Type == kJF || entries[i].Type == kJC;
            const bool fahrenheit = entries[i].Type == kJF || entries[i].Type == kKF;
            r = Number(ThermocoupleTemperature(j ? kJRack : kKRack, fahrenheit, v));
            break;
          }
          default:
            if (j < magnitude[i].size()) r = Number(magnitude[i][j]);
            else r.xltype = excel::xltypeNil;
            break;
        }
      }
    }

    std::uint32_t sheet = 0;
    const std::int64_t column = ColumnIndex[1] - 1;
    if (!ActiveSheetId(sheet) || !BlockFits(AInNextRow, n, column, channels)) return;
    SheetBlock target(sheet, AInNextRow, n, column, channels);
    XLOPER array{};
    array.xltype = excel::xltypeMulti;
    array.val.array = {records.data(), std::uint16_t(n), std::uint16_t(channels)};
    AInNextRow += std::int32_t(n);
    pointsDone += std::int32_t(n);
    if (pointsDone >= points) {
      if (Controls.AInUpdateMode.index == 2) StopTask(kAIn);
      else pointsDone = 0;
    }
    // The write is the last step: the host may stop the run from inside it, or start a new one,
    // whose rows and count this update must not move on.
    (void)CallExcel(excel::xlSet, &NoArgument, {&target.ref, &array});
  });
}

void TMain::UpdateAnalogOutput() {
  Silently([&] {
    if (!AOutThread || AOutThread->Terminated() || !OutputFifo) return;
    const bool oneShot = Controls.AOutUpdateMode.index == 2;
    if (oneShot && aoutPassDone_) {
      if (AOutThread->Drained) StopTask(kAOut);
      return;
    }
    // The host may stop the run from inside any of its calls here, or start a new one: the
    // update then ends, its block read for a run that is gone.
    const std::uint64_t run = aoutRuns_;
    const auto runGone = [&] { return !AOutThread || aoutRuns_ != run; };
    std::int32_t& pointsDone = PointsDone[kAOut - 1];
    const std::int64_t points = Controls.AOutPoints.value;
    std::uint32_t sheet = 0;
    if (ActiveSheetId(sheet)) {
      if (runGone()) return;
      const std::int64_t row = Controls.AOutStartRow.value - 1, column = ColumnIndex[2] - 1;
      XLOPER array{};
      if (BlockFits(row, points, column, AOutChannels)) {
        SheetBlock source(sheet, row, points, column, AOutChannels);
        if (CallExcel(excel::xlCoerce, &array, {&source.ref, TempInt(excel::xltypeMulti)}) == excel::xlretSuccess &&
            array.xltype == excel::xltypeMulti) {
          const std::size_t count = std::size_t(array.val.array.rows) * array.val.array.columns;
          std::vector<std::uint16_t> codes(count);
          for (std::size_t k = 0; k < count; ++k) {
            const XLOPER& cell = array.val.array.lparray[k];
            double v = 0;
            if ((cell.xltype & 0x0FFF) == excel::xltypeNum && std::isfinite(cell.val.num)) v = cell.val.num;
            codes[k] = OutputCode(v, AOutCodeMask);
          }
          (void)CallExcel(excel::xlFree, &NoArgument, {&array});
          if (runGone()) return;
          OutputFifo->Put(codes.data(), codes.size());
        } else if (runGone()) {
          return;
        }
      }
      pointsDone += std::int32_t(points);
    }
    if (pointsDone >= points) {
      if (oneShot) aoutPassDone_ = true;  // ends once the worker has sent it (above)
      else pointsDone = 0;
    }
  });
}

// One row done: at the end of the pass a one-shot run stops, a continuous one starts again.
void TMain::EndDigitalRow(std::int32_t kind) {
  const bool input = kind == kDIn;
  std::int32_t& row = input ? DInRow : DOutRow;
  std::int32_t& done = PointsDone[std::size_t(kind - 1)];
  ++row;
  if (++done < (input ? Controls.DInPoints : Controls.DOutPoints).value) return;
  if ((input ? Controls.DInUpdateMode : Controls.DOutUpdateMode).index == 1) {
    StopTask(kind);
  } else {
    row = (input ? Controls.DInStartRow : Controls.DOutStartRow).value;
    done = 0;
  }
}

void TMain::UpdateDigitalInput() {
  Silently([&] {
    if (!DInThread || DInThread->Terminated()) return;
    const bool dio = Board().board_class == kDioBoardClass;
    const std::int32_t width = std::int32_t(std::min<std::uint32_t>(Board().digital_in.bits, 32));
    const std::int32_t mode = Controls.DInPortCfg.index;
    // The row's cells are written as the last step, the row already ended: the host may stop the
    // run from inside a cell's put, or start a new one, whose row this update must not move on.
    struct Cell {
      std::int32_t column;
      com::Variant value;
    };
    std::vector<Cell> cells;
    ForEachCheckedPort(Controls.DInPort, [&](int p, int k) {
      const std::uint32_t value = dio ? DInThread->ReadDioPort(DWORD(p)) : DInThread->ReadPort();
      if (mode <= 0) {
        cells.push_back({ColumnIndex[3] + k - 1, com::Variant::I4(std::int32_t(value))});
        return;
      }
      const std::int32_t first = (k - 1) * width + ColumnIndex[3];
      for (std::int32_t b = 0; b < width; ++b) {
        const bool set = (value >> b) & 1u;
        cells.push_back({first + b, mode == 1 ? com::Variant::I4(set ? 1 : 0) : com::Variant::Bool(set)});
      }
    });
    const std::int32_t row = DInRow;
    EndDigitalRow(kDIn);
    for (const Cell& cell : cells) PutCell(Excel, row, cell.column, cell.value);
  });
}

void TMain::UpdateDigitalOutput() {
  Silently([&] {
    if (!DOutThread) return;
    const bool dio = Board().board_class == kDioBoardClass;
    const std::int32_t width = std::int32_t(std::min<std::uint32_t>(Board().digital_out.bits, 32));
    const std::int32_t mode = Controls.DOutPortCfg.index;
    // The row's cells are read first: the host may stop the run from inside a cell's get, or
    // start a new one. Only the run they were read for writes them (a new run at this very row
    // and count would read the same cells).
    const std::int32_t row = DOutRow, done = PointsDone[kDOut - 1];
    std::vector<std::pair<int, std::uint32_t>> ports;
    ForEachCheckedPort(Controls.DOutPort, [&](int p, int k) {
      std::uint32_t value = 0;
      if (mode <= 0) {
        value = std::uint32_t(ToInt(GetCell(Excel, row, ColumnIndex[4] + k - 1)));
      } else {
        for (std::int32_t b = 0; b < width; ++b)
          Silently([&] {
            if (ToBool(GetCell(Excel, row, (k - 1) * width + ColumnIndex[4] + b))) value |= 1u << b;
          });
      }
      ports.emplace_back(p, value);
    });
    if (!DOutThread || DOutRow != row || PointsDone[kDOut - 1] != done) return;
    for (const auto& [p, value] : ports) {
      if (dio) DOutThread->WriteDioPort(DWORD(p), value);
      else DOutThread->WritePort(std::uint16_t(value));
    }
    EndDigitalRow(kDOut);
  });
}

void TMain::UpdateCounters() {
  Silently([&] {
    for (int n = 0; n < 3; ++n) {
      // The host may stop the run from inside a cell's get or put: then the counters are done.
      if (!CntThread) return;
      const std::int32_t row = Controls.CntRow[std::size_t(n)].value, column = ColumnIndex[std::size_t(5 + n)];
      if (Controls.TimerMode[std::size_t(n)].index == 1) {
        const DWORD count = DWORD(ToInt(GetCell(Excel, row, column)));
        if (CntThread) CntThread->WriteCounter(n, count);
      } else {
        PutCell(Excel, row, column, com::Variant::I4(std::int32_t(CntThread->ReadCounter(n))));
      }
    }
  });
}

}  // namespace quillon
