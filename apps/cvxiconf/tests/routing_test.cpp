/*
 * Checks the routing tables without any board: the combos' texts and names, the EEPROM word of a
 * signal, and the conversion between codes and items. Each direction has its own table, because
 * many codes fall to item 0 but item 0 sends only code 0.
 */
#include <gtest/gtest.h>

#include "PxiRouting.h"

namespace {

using cvxiconf::Signal;

TEST(PxiRouting, CodesAndItemsOfTheCombos) {
  EXPECT_EQ(cvxiconf::Items(Signal::CvStartIn),
            (std::vector<std::string>{"DISABLED", "PXI_TRIG0", "PXI_TRIG1", "PXI_TRIG2", "PXI_TRIG3", "PXI_TRIG4",
                                      "PXI_TRIG5", "PXI_TRIG6", "PXI_TRIG7"}));
  // "DISABLED", eight lines and the star make ten.
  EXPECT_EQ(cvxiconf::Items(Signal::XtrigIn).size(), 10u);
  EXPECT_EQ(cvxiconf::Items(Signal::XtrigIn).back(), "PXI_STAR");
  EXPECT_EQ(cvxiconf::ComboName(0, Signal::CvStartIn), "b1_CV_START_IN");
  EXPECT_EQ(cvxiconf::ComboName(2, Signal::ClStartOut), "b3_CL_START_OUT");
  EXPECT_EQ(cvxiconf::Header(Signal::XtrigIn), "XTRIG IN");
  EXPECT_EQ(cvxiconf::WordOf(Signal::CvStartIn), 150);
  EXPECT_EQ(cvxiconf::WordOf(Signal::XtrigIn), 154);

  struct Case {
    Signal signal;
    std::uint32_t code;
    int item;
  };
  // 6 and 16 lie just outside the accepted codes, and 7 counts on XtrigIn but not on CvStartIn.
  const Case stored[] = {
      {Signal::XtrigIn, 7, 9},      {Signal::CvStartIn, 7, 0},   {Signal::ClStartOut, 8, 1},
      {Signal::CvStartOut, 15, 8},  {Signal::XtrigIn, 0, 0},     {Signal::CvStartIn, 16, 0},
      {Signal::ClStartIn, 0xFFFF, 0}, {Signal::XtrigIn, 6, 0},   {Signal::XtrigIn, 12, 5},
  };
  for (const Case& c : stored) EXPECT_EQ(cvxiconf::ItemOfCode(c.signal, c.code), c.item) << c.code;

  // Items a signal lacks send 0: -1 for no selection, 9 on a signal without the star, and 10 past
  // the longest list.
  const Case sent[] = {
      {Signal::XtrigIn, 7, 9},     {Signal::CvStartIn, 0, 0},   {Signal::CvStartIn, 8, 1},
      {Signal::ClStartOut, 15, 8}, {Signal::CvStartIn, 0, -1},  {Signal::CvStartIn, 0, 9},
      {Signal::XtrigIn, 0, 10},
  };
  for (const Case& c : sent) EXPECT_EQ(cvxiconf::CodeOfItem(c.signal, c.item), c.code) << c.item;
}

}  // namespace
