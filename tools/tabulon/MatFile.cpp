#include "MatFile.h"

#include <matio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace tabulon {

// libmatio answers success for a write that failed in its stream's buffer (a full disk), and its
// close does not look at the stream's own close either: what reached the file is checked against
// what a version 5 file of these matrices holds.
struct MatFile {
  mat_t* mat = nullptr;
  std::string path;
  std::uint64_t size = 128;  // the file's header
};

namespace {

// A real double matrix of two dimensions in a version 5 file, uncompressed: the matrix element's
// tag, its array flags, its dimensions, its name (in the short form up to 4 characters) and its
// real part.
std::uint64_t StoredSize(const char* name, std::size_t count) {
  const auto padded = [](std::uint64_t n) { return (n + 7) / 8 * 8; };
  const std::uint64_t length = std::strlen(name);
  const std::uint64_t nameElement = length > 0 && length <= 4 ? 8 : 8 + padded(length);
  return 8 + 16 + 16 + nameElement + 8 + 8 * static_cast<std::uint64_t>(count);
}

// The file's size now; what the stream holds back (at most its buffer) is not in it yet.
bool SizeOnDisk(const MatFile& file, std::uint64_t& size, std::uint64_t& heldBack) {
  struct stat info {};
  if (::stat(file.path.c_str(), &info) != 0) return false;
  size = static_cast<std::uint64_t>(info.st_size);
  heldBack = std::max<std::uint64_t>(static_cast<std::uint64_t>(info.st_blksize), BUFSIZ);
  return true;
}

}  // namespace

struct DoubleMatrix {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<double> data;
};

MatFile* MatOpen(const char* fileName, const char* mode) {
  if (fileName == nullptr || mode == nullptr || std::strcmp(mode, "w") != 0) return nullptr;
  mat_t* mat = Mat_CreateVer(fileName, nullptr, MAT_FT_MAT5);
  if (mat == nullptr) return nullptr;
  try {
    return new MatFile{mat, fileName};
  } catch (const std::bad_alloc&) {
    Mat_Close(mat);
    return nullptr;
  }
}

DoubleMatrix* CreateDoubleMatrix(std::size_t rows, std::size_t columns) {
  if (columns != 0 && rows > std::numeric_limits<std::size_t>::max() / sizeof(double) / columns) return nullptr;
  try {
    auto* matrix = new DoubleMatrix{rows, columns, {}};
    matrix->data.assign(rows * columns, 0.0);
    return matrix;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

double* MatrixData(DoubleMatrix* matrix) { return matrix != nullptr ? matrix->data.data() : nullptr; }

int matPutVariable(MatFile* file, const char* name, const DoubleMatrix* matrix) {
  if (file == nullptr || file->mat == nullptr || name == nullptr || matrix == nullptr) return 1;
  std::size_t dims[2] = {matrix->rows, matrix->columns};
  // libmatio only reads the data it is lent here.
  void* data = matrix->data.empty() ? nullptr : const_cast<double*>(matrix->data.data());
  matvar_t* variable = Mat_VarCreate(name, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, data, MAT_F_DONT_COPY_DATA);
  if (variable == nullptr) return 1;
  const int result = Mat_VarWrite(file->mat, variable, MAT_COMPRESSION_NONE);
  Mat_VarFree(variable);
  if (result != 0) return 1;
  file->size += StoredSize(name, matrix->data.size());
  std::uint64_t onDisk = 0, heldBack = 0;
  if (!SizeOnDisk(*file, onDisk, heldBack)) return 1;
  return onDisk + heldBack >= file->size ? 0 : 1;
}

void DestroyMatrix(DoubleMatrix* matrix) { delete matrix; }

int MatClose(MatFile* file) {
  if (file == nullptr) return 1;
  const int result = file->mat != nullptr ? Mat_Close(file->mat) : 1;
  std::uint64_t onDisk = 0, heldBack = 0;
  const bool whole = result == 0 && SizeOnDisk(*file, onDisk, heldBack) && onDisk == file->size;
  delete file;
  return whole ? 0 : 1;
}

}  // namespace tabulon
