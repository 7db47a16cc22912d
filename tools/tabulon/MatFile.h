// The six MAT-file operations the tool uses, as a thin layer of ours over libmatio: a file opened
// for writing, a real double matrix made, filled through its data pointer, put into the file
// under a name, destroyed, and the file closed. Failures answer null or a non-zero result, never
// an exception.
#pragma once

#include <cstddef>

namespace tabulon {

struct MatFile;
struct DoubleMatrix;

// mode "w": a new MAT file (version 5, uncompressed) in place of any old one; null on failure.
MatFile* MatOpen(const char* fileName, const char* mode);
// Null when the matrix cannot be had (rows x columns doubles beyond memory).
DoubleMatrix* CreateDoubleMatrix(std::size_t rows, std::size_t columns);
// rows x columns doubles, column after column.
double* MatrixData(DoubleMatrix* matrix);
// 0 once the matrix is in the file under `name`: also 1 when the file has fallen behind what was
// written by more than its stream holds back (a full disk).
int matPutVariable(MatFile* file, const char* name, const DoubleMatrix* matrix);
void DestroyMatrix(DoubleMatrix* matrix);
// 0 once everything is on disk, the file's size that of what was written; the file is let go of
// in any case.
int MatClose(MatFile* file);

}  // namespace tabulon
