#include "MatFile.h"

#include <matio.h>

#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace tabulon {

struct MatFile {
  mat_t* mat = nullptr;
};

struct DoubleMatrix {
  std::size_t rows = 0;
  std::size_t columns = 0;
  std::vector<double> data;
};

MatFile* MatOpen(const char* fileName, const char* mode) {
  if (fileName == nullptr || mode == nullptr || std::strcmp(mode, "w") != 0) return nullptr;
  mat_t* mat = Mat_CreateVer(fileName, nullptr, MAT_FT_MAT5);
  if (mat == nullptr) return nullptr;
  return new (std::nothrow) MatFile{mat};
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
  return result == 0 ? 0 : 1;
}

void DestroyMatrix(DoubleMatrix* matrix) { delete matrix; }

int MatClose(MatFile* file) {
  if (file == nullptr) return 1;
  const int result = file->mat != nullptr ? Mat_Close(file->mat) : 1;
  delete file;
  return result == 0 ? 0 : 1;
}

}  // namespace tabulon
