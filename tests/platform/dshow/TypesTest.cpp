// GUID values and names, media types and samples.

#include "tests/platform/dshow/TestFilters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace dshowtest;

// Each entry pairs the address of a constant with the text it must give. Comparing texts covers
// two things at once: the digits of the constant and the way GuidToString prints them, with
// braces, upper case and the first three fields as numbers instead of memory bytes.
TEST(DShowGuids, TextFormsAreTheWindowsValues) {
    struct Case {
        const GUID* guid;
        const wchar_t* text;
    };
    // The FOURCC-based entries can be checked by eye, as the first field is the code read as a
    // little-endian number. For MEDIASUBTYPE_YV12, 32315659 is 59 'Y', 56 'V', 31 '1', 32 '2' from
    // the lowest byte up.
    const Case cases[] = {
        {&IID_IPin, L"{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IBaseFilter, L"{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaControl, L"{56A868B1-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaEventEx, L"{56A868C0-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IMediaSeeking, L"{36B73880-C2C8-11CF-8B46-00805F6CEF60}"},
        {&IID_IFilterMapper2, L"{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}"},
        {&IID_IAMGraphBuilderCallback, L"{4995F511-9DDB-4F12-BD3B-F04611807B79}"},
        {&IID_IAMFilterData, L"{97F7C4D4-547B-4A5F-8332-536430AD2E4D}"},
        {&IID_IAsyncReader, L"{56A868AA-0AD4-11CE-B03A-0020AF0BA770}"},
        {&IID_IVideoFrameStep, L"{E46A9787-2B71-444D-A4B5-1FAB7B708D6A}"},
        {&CLSID_FilterGraph, L"{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
        {&CLSID_FilterMapper, L"{E436EBB2-524F-11CE-9F53-0020AF0BA770}"},
        {&CLSID_FilterMapper2, L"{CDA42200-BD88-11D0-BD4E-00A0C911CE86}"},
        {&CLSID_AsyncReader, L"{E436EBB5-524F-11CE-9F53-0020AF0BA770}"},
        {&CLSID_NullRenderer, L"{C1F400A4-3F08-11D3-9F0B-006008039E37}"},
        {&CLSID_SystemDeviceEnum, L"{62BE5D10-60EB-11D0-BD3B-00A0C911CE86}"},
        {&CLSID_LegacyAmFilterCategory, L"{083863F1-70DE-11D0-BD40-00A0C911CE86}"},
        {&CLSID_AudioRendererCategory, L"{E0F158E1-CB04-11D0-BD4E-00A0C911CE86}"},
        {&CLSID_VideoRenderer, L"{70E102B0-5556-11CE-97C0-00AA0055595A}"},
        {&MEDIATYPE_Video, L"{73646976-0000-0010-8000-00AA00389B71}"},
        {&MEDIATYPE_Audio, L"{73647561-0000-0010-8000-00AA00389B71}"},
        {&MEDIATYPE_Text, L"{73747874-0000-0010-8000-00AA00389B71}"},
        {&MEDIATYPE_Stream, L"{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIATYPE_DVD_ENCRYPTED_PACK, L"{ED0B916A-044D-11D1-AA78-00C04FC31D60}"},
        {&MEDIASUBTYPE_YV12, L"{32315659-0000-0010-8000-00AA00389B71}"},
        {&MEDIASUBTYPE_RGB32, L"{E436EB7E-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIASUBTYPE_Avi, L"{E436EB88-524F-11CE-9F53-0020AF0BA770}"},
        {&MEDIASUBTYPE_DOLBY_AC3, L"{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}"},
        {&FORMAT_VideoInfo, L"{05589F80-C356-11CE-BF01-00AA0055595A}"},
        {&FORMAT_VideoInfo2, L"{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}"},
        {&FORMAT_MPEG2Video, L"{E06D80E3-DB46-11CF-B4D1-00805F6CBBEA}"},
        {&FORMAT_WaveFormatEx, L"{05589F81-C356-11CE-BF01-00AA0055595A}"},
        {&TIME_FORMAT_MEDIA_TIME, L"{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"},
    };
    for (const Case& c : cases) EXPECT_EQ(GuidToString(*c.guid), c.text);
}

TEST(DShowGuids, FourccSubtypesAndNames) {
    // MAKEFOURCC puts the first character in the lowest byte, so 'YV12' becomes 0x32315659, the
    // first field of the subtype in the table above.
    EXPECT_EQ(vek::dshow::FourccGuid(MAKEFOURCC('Y', 'V', '1', '2')), MEDIASUBTYPE_YV12);
    EXPECT_TRUE(vek::dshow::IsFourccGuid(MEDIASUBTYPE_H264));
    // RGB24 has a GUID of its own, outside the FOURCC base, so the test must look at the fixed
    // tail and not just at the first field.
    EXPECT_FALSE(vek::dshow::IsFourccGuid(MEDIASUBTYPE_RGB24));
    // The lookup gives C strings, hence STREQ: EXPECT_EQ would compare the pointers.
    EXPECT_STREQ(GuidNames[MEDIASUBTYPE_YV12], "MEDIASUBTYPE_YV12");
    EXPECT_STREQ(GuidNames[MEDIASUBTYPE_MPEG2_VIDEO], "MEDIASUBTYPE_MPEG2_VIDEO");
    EXPECT_STREQ(GuidNames[FORMAT_VideoInfo2], "FORMAT_VideoInfo2");
    // A value with two names gives the media subtype, not the kernel-streaming alias.
    EXPECT_STREQ(GuidNames[MEDIASUBTYPE_PCM], "MEDIASUBTYPE_PCM");
    // A subtype made up for this call has no entry in the name table. The lookup must then give
    // the fixed text, not a null pointer.
    EXPECT_STREQ(GuidNames[UniqueSubtype()], "Unknown GUID Name");
}

TEST(DShowTypes, FormatBlockLayouts) {
    // The layouts callers index into by hand.
    EXPECT_EQ(sizeof(VIDEOINFOHEADER), 88u);
    // Two RECTs (32), two DWORDs (8) and the frame time (8) come before the bitmap header, giving
    // 48. With the 40 bytes of the header itself the structure is 88.
    EXPECT_EQ(offsetof(VIDEOINFOHEADER, bmiHeader), 48u);
    // The second form adds six DWORDs before the bitmap header: 48 + 24 = 72, and 72 + 40 = 112
    // for the whole.
    EXPECT_EQ(offsetof(VIDEOINFOHEADER2, bmiHeader), 72u);
    EXPECT_EQ(sizeof(VIDEOINFOHEADER2), 112u);
    // 18 holds only with byte packing; natural alignment would round the structure up to 20 and
    // shift the fields that follow it in WAVEFORMATEXTENSIBLE.
    EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
    EXPECT_EQ(sizeof(WAVEFORMATEXTENSIBLE), 40u);
    // 88 is the size with 64-bit pointers: the pointer fields take 8 bytes each and bring padding
    // with them.
    EXPECT_EQ(sizeof(AM_MEDIA_TYPE), 88u);
    EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
}

TEST(DShowMediaType, CopiesOwnTheirFormatAndCompareByContent) {
    CMediaType a(&MEDIATYPE_Video);
    a.SetSubtype(&MEDIASUBTYPE_YV12);
    a.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(a.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    ASSERT_NE(vih, nullptr);
    vih->bmiHeader.biWidth = 320;
    CMediaType b(a);
    EXPECT_TRUE(a == b);
    // The pointers must differ although the types compare equal. A shared block would let the
    // write through b below change a as well, and it would be freed twice.
    EXPECT_NE(a.Format(), b.Format());
    reinterpret_cast<VIDEOINFOHEADER*>(b.Format())->bmiHeader.biWidth = 640;
    // Only a width inside the format block differs here, so the comparison has to read the block's
    // bytes and not just the GUIDs and sizes.
    EXPECT_TRUE(a != b);

    // CreateMediaType allocates both the structure and its format block, so it is paired with
    // DeleteMediaType, which frees both. The width is still 320, as the change went to b alone.
    AM_MEDIA_TYPE* copy = CreateMediaType(&a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(copy->pbFormat)->bmiHeader.biWidth, 320);
    DeleteMediaType(copy);

    CMediaType partial;
    partial.InitMediaType();
    partial.SetType(&MEDIATYPE_Video);
    // Only the major type is set. The fields left at GUID_NULL act as wildcards in MatchesPartial,
    // so this matches a until a subtype other than YV12 is filled in.
    EXPECT_TRUE(partial.IsPartiallySpecified());
    EXPECT_TRUE(a.MatchesPartial(&partial));
    partial.SetSubtype(&MEDIASUBTYPE_YUY2);
    EXPECT_FALSE(a.MatchesPartial(&partial));
}

TEST(DShowMediaType, AudioTypeFromWaveFormat) {
    // The derived fields must agree with each other: 2 channels of 16 bits make a block of 4
    // bytes, and 44100 blocks a second make 176400 bytes.
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(CreateAudioMediaType(&wfx, &mt, TRUE), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Audio);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
    EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
    EXPECT_EQ(mt.cbFormat, sizeof(WAVEFORMATEX));
    // The sample size is the block of one sample for both channels, 4 bytes, not the 2 bytes of a
    // single channel.
    EXPECT_EQ(mt.lSampleSize, 4u);
    // mt itself lives on the stack, so only its contents are freed; DeleteMediaType would try to
    // free the structure too.
    FreeMediaType(mt);
}

TEST(DShowSample, TimesFlagsAndTypeChange) {
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(CreateMemoryAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    // A single buffer of 100 bytes. The count of one matters at the end of the test: the second
    // GetBuffer can only hand out the same sample again.
    ALLOCATOR_PROPERTIES props{1, 100, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&props, &actual), S_OK);
    // Buffers can be had only between Commit and Decommit; without this the GetBuffer below would
    // fail.
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);

    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t = 1000;
    sample->SetTime(&t, nullptr);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    // With no stop time set, GetTime reports the start plus one unit, 1000 + 1, and says so
    // through its success code.
    EXPECT_EQ(stop, 1001);
    REFERENCE_TIME t2 = 5000;
    sample->SetTime(&t, &t2);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 5000);

    LONGLONG m1 = 0, m2 = 0;
    EXPECT_EQ(sample->GetMediaTime(&m1, &m2), VFW_E_MEDIA_TIME_NOT_SET);
    // The limit is the capacity of 100: one byte more is refused, while exactly 100 is accepted
    // and shows up later as lActual.
    EXPECT_EQ(sample->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(100), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(TRUE);
    sample->SetPreroll(TRUE);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);

    CMediaType type = MakeType(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
    AM_MEDIA_TYPE* got = nullptr;
    // No type on the sample means no format change. The call then returns S_FALSE and a null
    // pointer, so a caller testing with SUCCEEDED must still check the pointer.
    EXPECT_EQ(sample->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(got, nullptr);
    sample->SetMediaType(&type);
    // GetMediaType hands out a separate copy which the caller has to delete.
    ASSERT_EQ(sample->GetMediaType(&got), S_OK);
    EXPECT_EQ(got->subtype, MEDIASUBTYPE_RGB24);
    DeleteMediaType(got);

    ComPtr<IMediaSample2> sample2;
    ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(sample2.ReleaseAndGetAddressOf())), S_OK);
    AM_SAMPLE2_PROPERTIES p{};
    ASSERT_EQ(sample2->GetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), S_OK);
    // Masking and then comparing with the same six flags demands that each one is set. The two
    // time flags come from the SetTime call with both start and stop, the type flag from
    // SetMediaType.
    EXPECT_EQ(p.dwSampleFlags & (AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_PREROLL |
                                 AM_SAMPLE_TYPECHANGED | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID),
              static_cast<DWORD>(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_PREROLL |
                                 AM_SAMPLE_TYPECHANGED | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
    EXPECT_EQ(p.tStart, 1000);
    EXPECT_EQ(p.lActual, 100);

    // A sample returned to the allocator comes back clean.
    sample2 = nullptr;
    // Both interface pointers hold a reference to the one sample, and it goes back to the
    // allocator only when the last is released. Were one kept, the GetBuffer below would wait for
    // a free buffer without end.
    sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    // Released first, so that no buffer is outstanding when the allocator is decommitted.
    sample = nullptr;
    allocator->Decommit();
}

} // namespace
